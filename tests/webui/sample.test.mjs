// The sample's richest build walked through the pages on the real installer: Quorl 17.5 installed
// with the full statistics chosen instead of the group's default and HTTPS switched on with its
// nested port, the upgrade to 17.6, then the removal of every component. After each step the
// machine's records say what it has. One scenario: each step starts where the one before ended.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startWebInterface, logIn, goOnToProgress, progressEnd, summaryRow, pageText, recordedPackages, kQuorlSettings, readFileSync, stopWhenClean, assertProductIcons } from './harness.mjs';
import { checkLooks } from './looks.mjs';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

let machine;
let page;

// A server's address besides the loopback one, for the settings that choose among the machine's.
function addAnAddress(prepared) {
    const conf = join(prepared.root, 'machine', 'machine.conf');
    writeFileSync(conf, readFileSync(conf, 'utf8').replace(/^ip_addresses = .*$/m, 'ip_addresses = 127.0.0.1,10.0.0.5'));
}

before(async () => {
    machine = await startWebInterface({ prepare: addAnAddress });
    page = await logIn(machine);
});

after(() => stopWhenClean(machine));

const kPackagesKey = 'HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Packages';
const kStatsKey = 'HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Stats';

function statsValue(name) {
    const result = machine.tryTool(['reg', 'get', '--64', kStatsKey, name]);
    return result.status === 0 ? result.stdout.trim() : '';
}

async function finishAtTheSummary() {
    assert.equal(await progressEnd(page), 'success', await page.textContent('#console_content'));
    await assertProductIcons(page, { panel: 'enabled' });
    await Promise.all([page.waitForURL(/summary\.html/), page.click('#successor button')]);
}

// Opens every collapsed group of the component page.
async function openGroups() {
    for (let group = page.locator('li.collapsed > span.plus-minus').first(); await group.count() > 0;)
        await group.click();
}

test('17.5 installs with the full statistics instead of the default and HTTPS on its own port', async () => {
    // Each product shows its own icon, disabled while it is not installed.
    await assertProductIcons(page, { panel: 'disabled', lumenforge: 'disabled' });
    await Promise.all([page.waitForURL('**/iup.html'), page.click('li.install_upgrade_product a')]);
    await assertProductIcons(page, { panel: 'disabled', lumenforge: 'disabled' });
    const chooseProducts = async () => {
        await page.check('#checker_panel');
        const release = await page.$eval('#rels_panel', (select) =>
            [...select.options].find((option) => option.textContent.includes('17.5')).value);
        await page.selectOption('#rels_panel', release);
        await page.selectOption('#itypes_panel', 'Custom');
    };
    await chooseProducts();
    await Promise.all([page.waitForNavigation(), page.click('#submitProds')]);
    let chosen = false;
    let nestedShown = false;
    let refused = false;
    await goOnToProgress(page, {
        chooseProducts,
        settings: { ...kQuorlSettings, enable_https: true, stats_account: 'webstats',
                    report_url: 'https://reports.example.net/quorl/' },
        onPage: async () => {
            const path = new URL(page.url()).pathname;
            if (path === '/select_components.html' && !chosen) {
                await openGroups();
                await page.check('#panel_stats-full');
                assert.equal(await page.isChecked('#panel_stats-light'), false);
                chosen = true;
            }
            if (path === '/cp.html' && !refused) {
                // A refused value comes back with the setting's own message, a password nested
                // under a box in a group as well.
                await page.locator('input[name$="_stats_account"]').fill('Stats');
                await page.locator('input[name$="_publish_reports"][type="checkbox"]').check();
                await page.locator('input[name$="_publish_password"]').fill('short');
                // The password made for the account stays on the server: the field starts empty.
                assert.equal(await page.inputValue('input[name$="_stats_password"]'), '');
                // The server's password policy refuses an account password too simple.
                await page.locator('input[name$="_stats_password"]').fill('statsonly');
                await Promise.all([page.waitForNavigation(), page.click('#continue_button')]);
                const refusals = await page.textContent('#container');
                assert.match(refusals, /beginning with a letter/);
                assert.match(refusals, /Use 8 to 32 characters without blanks/);
                assert.match(refusals, /does not meet the password policy requirements because it is not complex enough/);
                // A password typed and refused does not come back either.
                assert.ok(!(await page.content()).includes('statsonly'), 'the refused password is in the page');
                refused = true;
                // Every kind of setting the format has, as an administrator sees them.
                await checkLooks(page, 'sample-cp-full-statistics', { locales: ['en_US'] });
            }
            if (path === '/cp.html') {
                // The port nested under the box is asked once the box is ticked.
                await page.locator('input[name$="_enable_https"][type="checkbox"]').check();
                const port = page.locator('input[name$="_https_port"]');
                await port.waitFor({ state: 'visible' });
                await port.fill('9443');
                // A choice's settings, one of them in a group, show once it is made.
                await page.selectOption('select[name$="_report_format"]', 'csv');
                const header = page.locator('input[name$="_csv_header"][type="checkbox"]');
                await header.waitFor({ state: 'visible' });
                await header.uncheck();
                await page.locator('input[name$="_publish_reports"][type="checkbox"]').check();
                await page.locator('input[name$="_publish_password"]').fill('Publish-Pa55');
                await page.locator('input[name$="_stats_password"]').fill('Stats-Pa55word');
                await page.selectOption('select[name$="_publish_address"]', { label: '10.0.0.5' });
                nestedShown = true;
            }
        },
    });
    assert.ok(chosen && nestedShown && refused, await pageText(page));
    await finishAtTheSummary();

    assert.match(await summaryRow(page, 'Quorl'), /v\. 17\.5/);
    // Lumenforge cannot be installed beside Quorl: the pages no longer offer it.
    await assertProductIcons(page, { panel: 'enabled' });
    const recorded = recordedPackages(machine, kPackagesKey);
    assert.equal(recorded['quorl-stats-full'], '2.0-1', JSON.stringify(recorded));
    assert.equal(recorded['quorl-stats-light'], undefined, JSON.stringify(recorded));
    assert.equal(recorded['quorl-core'], '17.5-1');
    assert.equal(recorded['quorl-web'], '17.5-1', 'the full statistics need web hosting');
    assert.equal(statsValue('Kind'), 'full');
    assert.equal(statsValue('Https'), 'true');
    // The port's default is the panel's port.
    assert.equal(statsValue('PanelPort'), '8880');
    // What the statistics read of the panel and the web server before they come finds nothing:
    // both came in the same run (the web server's command, not there yet, fails to run).
    for (const name of ['PanelVersion', 'PanelProgramVersion', 'WebServer', 'WebVersion', 'WebProgram',
                        'WebProgramVersion', 'WebProduct', 'AccessLog', 'LogFormat'])
        assert.equal(statsValue(name), '', name);
    // Settings nested under a box or in a group reach the product through the settings file,
    // which the package noted.
    assert.equal(readFileSync(machine.hostPath('C:\\VondrelisInstaller\\stats-settings.txt'), 'utf8'),
                 'https_port="9443"\r\ncsv_header="false"\r\nstats_account="webstats"\r\n' +
                 'report_url="https://reports.example.net/quorl/"\r\npublish_address="item1"\r\n');
    assert.equal(statsValue('Format'), 'csv');
});

test('the upgrade to 17.6 keeps the full statistics', async () => {
    await Promise.all([page.waitForURL('**/iup.html'), page.click('li.install_upgrade_product a')]);
    await assertProductIcons(page, { panel: 'enabled' });
    const chooseProducts = () => page.check('#checker_panel');
    await chooseProducts();
    await Promise.all([page.waitForNavigation(), page.click('#submitProds')]);
    await goOnToProgress(page, { chooseProducts, settings: kQuorlSettings });
    await finishAtTheSummary();

    assert.match(await summaryRow(page, 'Quorl'), /v\. 17\.6/);
    const recorded = recordedPackages(machine, kPackagesKey);
    assert.equal(recorded['quorl-core'], '17.6-1', JSON.stringify(recorded));
    assert.equal(recorded['quorl-web'], '17.6-1');
    assert.equal(recorded['quorl-stats-full'], '2.0-1');
    assert.match(machine.tool(['msi', 'list']), /17\.6\.0/);
});

test('removing every component leaves nothing of Quorl', async () => {
    await Promise.all([page.waitForURL('**/add_components.html'), page.click('li.add_remove_components a')]);
    await openGroups();
    const boxes = page.locator('li:has(> div.dropdown-box)');
    let removed = 0;
    for (let at = 0; at < await boxes.count(); at++) {
        const box = boxes.nth(at);
        const remove = box.locator(':scope > div.dropdown-box .dropdown-item span', { hasText: /^Remove$/ });
        if (await remove.count() === 0) continue;
        await box.locator(':scope > div.dropdown-box').click();
        await remove.click();
        removed++;
    }
    assert.ok(removed >= 3, await pageText(page));
    await Promise.all([page.waitForNavigation(), page.click('#continue_button')]);
    await goOnToProgress(page, { settings: kQuorlSettings });
    await finishAtTheSummary();

    assert.deepEqual(recordedPackages(machine, kPackagesKey), {});
    assert.equal(machine.tool(['msi', 'list']), '');
    assert.match(await summaryRow(page, 'Quorl'), /\(not installed\)/);
    await assertProductIcons(page, { panel: 'disabled', lumenforge: 'disabled' });
});
