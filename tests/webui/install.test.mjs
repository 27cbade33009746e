// Quorl's life on one machine in the browser, as an administrator lives it, on the real installer:
// installing 17.5, removing components (17.5's control panel cannot be removed, 17.6's can),
// upgrading what is left to 17.6. Each step starts where the one before left the machine, so they
// share one installer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { checkLooks, kLocales } from './looks.mjs';
import { startWebInterface, logIn, goOnToProgress, progressEnd, summaryRow, pageText, kQuorlSettings, quorlPackages, stopWhenClean } from './harness.mjs';

let machine;
let page;

before(async () => {
    machine = await startWebInterface();
    await checkLoginPageLooks();
    page = await logIn(machine);
});

// The login page in each language, as its own language selector shows it.
async function checkLoginPageLooks() {
    const login = machine.page;
    await login.goto(`${machine.base}/`);
    await checkLooks(login, 'login', { locales: ['en_US'] });
    for (const locale of ['de_DE', 'ja_JP', 'en_US']) {
        await Promise.all([login.waitForNavigation(), login.selectOption('select[name="login_locale"]', locale)]);
        if (locale !== 'en_US') await checkLooks(login, 'login', { locales: [locale] });
    }
}

// Each page on the way to the progress page, in every language the first time it shows.
let step = 0;
async function checkEachPage(shown) {
    await checkLooks(shown, `install-${++step}-${new URL(shown.url()).pathname.slice(1).replace(/\.html$/, '')}`);
}

after(() => stopWhenClean(machine));

const kQuorlKey = 'HKLM\\SOFTWARE\\Vondrelis\\Quorl';

// Ends the progress page with success and goes back to the summary.
async function finishAtTheSummary() {
    await checkLooks(page, `install-${++step}-progress`);
    assert.equal(await progressEnd(page), 'success', await page.textContent('#console_content'));
    await checkLooks(page, `install-${step}-progress-end`, { locales: kLocales });
    await Promise.all([page.waitForURL(/summary\.html/), page.click('#successor button')]);
}

// The drop-down box that decides about component `name`: its own, or its choice group's.
function dropDownOf(name) {
    return page.locator(`xpath=//li[div[contains(@class, "dropdown-box")]]` +
                        `[.//span[contains(@class, "component-name")][normalize-space(.)="${name}"]]`).last();
}

// The entries of an expanded drop-down box that can be seen.
async function shownEntries(box) {
    return box.locator(':scope > div.dropdown-box .dropdown-item span').evaluateAll(
        (spans) => spans.filter((span) => span.closest('li').style.display !== 'none').map((span) => span.textContent));
}

test('an administrator installs Quorl 17.5 Typical with the settings typed in', async () => {
    assert.match(await summaryRow(page, 'Quorl'), /\(not installed\)/);
    await checkLooks(page, 'summary');
    await Promise.all([page.waitForURL('**/iup.html'), page.click('li.install_upgrade_product a')]);
    await checkLooks(page, 'iup');
    assert.equal(await page.isDisabled('#submitProds'), true);
    const chooseProducts = async () => {
        await page.check('#checker_panel');
        const release = await page.$eval('#rels_panel', (select) =>
            [...select.options].find((option) => option.textContent.includes('17.5')).value);
        await page.selectOption('#rels_panel', release);
        await page.selectOption('#itypes_panel', 'Typical');
    };
    await chooseProducts();
    await Promise.all([page.waitForNavigation(), page.click('#submitProds')]);
    let settingsShown = false;
    await goOnToProgress(page, {
        chooseProducts,
        settings: { ...kQuorlSettings, http_port: '8991' },
        onPage: async () => {
            await checkEachPage(page);
            if (!page.url().endsWith('/cp.html')) return;
            settingsShown = true;
            assert.equal(await page.getAttribute('input[name$="_admin_password"]', 'type'), 'password');
            assert.equal(await page.isChecked('input[name$="_use_ssl"][type="checkbox"]'), true);
        },
    });
    assert.ok(settingsShown);
    await finishAtTheSummary();

    assert.match(await summaryRow(page, 'Quorl'), /v\. 17\.5/);
    assert.match(machine.tool(['msi', 'list']), /Quorl/i);
    assert.equal(machine.tool(['reg', 'get', '--64', kQuorlKey, 'HttpPort']).trim(), '8991');
    assert.match(machine.tool(['svc', 'status', 'QuorlPanel']), /^state=RUNNING$/m);
    assert.deepEqual(quorlPackages(machine), { 'quorl-core': '17.5-1', 'quorl-web': '17.5-1', 'quorl-mail': '5.2-1',
                                           'quorl-dns-bind': '9.18-1' });
});

test('components are removed through their drop-downs and the control panel stays', async () => {
    await Promise.all([page.waitForURL('**/add_components.html'), page.click('li.add_remove_components a')]);
    await checkLooks(page, 'add-components');
    const core = dropDownOf('Quorl control panel');
    await core.locator(':scope > div.dropdown-box').click();
    assert.deepEqual(await shownEntries(core), ['Cannot be removed']);
    await checkLooks(page, 'add-components-menu', { locales: ['en_US'] });
    // The groups open first, as the administrator opens them to reach their members.
    for (let group = page.locator('li.collapsed > span.plus-minus').first(); await group.count() > 0;)
        await group.click();
    for (const name of ['Web hosting', 'Mail server', 'BIND name server']) {
        const box = dropDownOf(name);
        await box.locator(':scope > div.dropdown-box').click();
        assert.ok((await shownEntries(box)).includes('Remove'), `${name}: ${await shownEntries(box)}`);
        await box.locator(':scope > div.dropdown-box .dropdown-item span', { hasText: /^Remove$/ }).click();
    }
    await checkLooks(page, 'add-components-chosen', { locales: ['en_US'] });
    await Promise.all([page.waitForNavigation(), page.click('#continue_button')]);
    await goOnToProgress(page, { settings: kQuorlSettings, onPage: checkEachPage });
    await finishAtTheSummary();

    assert.deepEqual(quorlPackages(machine), { 'quorl-core': '17.5-1', 'quorl-web': '', 'quorl-mail': '',
                                           'quorl-dns-bind': '' }, await pageText(page));
    const products = machine.tool(['msi', 'list']);
    assert.match(products, /Quorl control panel/);
    assert.doesNotMatch(products, /Quorl web hosting/);
    assert.match(await summaryRow(page, 'Quorl'), /v\. 17\.5/);
});

test('the summary offers 17.6, the product page only it, and the upgrade brings it', async () => {
    const row = await summaryRow(page, 'Quorl');
    assert.match(row, /Upgrade available:/);
    assert.match(row, /v\. 17\.6/);
    await checkLooks(page, 'summary-upgrade');
    await Promise.all([page.waitForURL('**/iup.html'), page.click('li.install_upgrade_product a')]);
    const offered = await page.locator('tr', { has: page.locator('th', { hasText: 'Upgrade to' }) })
        .locator('select option').allTextContents();
    assert.equal(offered.length, 1, offered.join(', '));
    assert.match(offered[0], /17\.6/);
    const chooseProducts = () => page.check('#checker_panel');
    await chooseProducts();
    await Promise.all([page.waitForNavigation(), page.click('#submitProds')]);
    await goOnToProgress(page, { chooseProducts, settings: kQuorlSettings, onPage: checkEachPage });
    await finishAtTheSummary();

    assert.match(await summaryRow(page, 'Quorl'), /v\. 17\.6/);
    assert.deepEqual(quorlPackages(machine), { 'quorl-core': '17.6-1', 'quorl-web': '', 'quorl-mail': '',
                                           'quorl-dns-bind': '' });
    assert.match(machine.tool(['msi', 'list']), /17\.6\.0/);
});
