// Lumenforge, the sample's second product, walked through the pages on the real installer: its
// own "Full" type, whose blog needs a page editor from a radio group whose named default is a
// legacy member, and whose check only warns; then the outside comments chosen, which conflict
// with the built-in ones and are said to take them away. Each step starts where the one before
// ended; after each the packages Lumenforge records say what the machine has.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startWebInterface, logIn, goOnToProgress, progressEnd, pageText, recordedPackages, stopWhenClean } from './harness.mjs';

let machine;
let page;

before(async () => {
    machine = await startWebInterface();
    page = await logIn(machine);
});

after(() => stopWhenClean(machine));

const kPackagesKey = 'HKLM\\SOFTWARE\\Vondrelis\\Lumenforge\\Packages';

async function finishAtTheSummary() {
    assert.equal(await progressEnd(page), 'success', await page.textContent('#console_content'));
    await Promise.all([page.waitForURL(/summary\.html/), page.click('#successor button')]);
}

test('the written Full type installs the first editor that is not legacy after a check that warns', async () => {
    await Promise.all([page.waitForURL('**/iup.html'), page.click('li.install_upgrade_product a')]);
    const types = await page.$eval('#itypes_lumenforge', (select) => [...select.options].map((option) => option.value));
    assert.deepEqual(types.filter((type) => type === 'Full').length, 1, types.join(', '));
    const chooseProducts = async () => {
        await page.check('#checker_lumenforge');
        await page.selectOption('#itypes_lumenforge', 'Full');
    };
    await chooseProducts();
    await Promise.all([page.waitForNavigation(), page.click('#submitProds')]);
    let warned = false;
    await goOnToProgress(page, {
        chooseProducts,
        onPage: async () => {
            if (new URL(page.url()).pathname !== '/examine.html') return;
            const shown = await page.textContent('.msg-warning');
            assert.match(shown, /mail for the blog/);
            assert.match(shown, /No mail server is configured for the site builder/);
            assert.doesNotMatch(await page.textContent('body'), /critical/i);
            warned = true;
        },
    });
    assert.ok(warned, await pageText(page));
    await finishAtTheSummary();

    assert.deepEqual(recordedPackages(machine, kPackagesKey), { 'lumenforge': '2.1-1', 'lumenforge-blog': '2.1-1',
                                           'lumenforge-editor-visual': '2.1-1', 'lumenforge-comments': '2.1-1' });
    assert.match(machine.tool(['reg', 'get', '--64', 'HKLM\\SOFTWARE\\Vondrelis\\Lumenforge', 'Themes']), /2\.1-1/);
});

test('the outside comments chosen are shown to take the built-in ones away', async () => {
    const before = recordedPackages(machine, kPackagesKey);
    await Promise.all([page.waitForURL('**/add_components.html'), page.click('li.add_remove_components a')]);
    await page.getByRole('checkbox', { name: 'Comments by an outside service' }).check();
    await Promise.all([page.waitForNavigation(), page.click('#continue_button')]);
    const warning = await page.textContent('.msg-warning');
    assert.match(warning, /will be removed as well: Comments/, await pageText(page));
    page.once('dialog', (dialog) => dialog.accept());
    await Promise.all([page.waitForURL(/summary\.html/), page.click('#cancel_link')]);
    assert.deepEqual(recordedPackages(machine, kPackagesKey), before);
});
