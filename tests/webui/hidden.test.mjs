// The sample's migration assistant, hidden for a fresh installation, on the real installer of a
// machine where a script named it and installed it whole: the summary shows it installed (with
// the default icon: its description names none), and its components can be changed from the
// pages. On a fresh machine the pages leave it out (sample.test.mjs, icons.test.mjs).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { startWebInterface, logIn, goOnToProgress, progressEnd, pageText, recordedPackages, stopWhenClean, assertProductIcons, summaryRow } from './harness.mjs';

let machine;
let page;

function installByScript(prepared) {
    const script = spawnSync(join(process.env.ZOLVANE_BIN_DIR, 'vondrelis_installer'),
                             ['--source', prepared.sourceUrl, '--select-product-id', 'migrator', '--select-release-latest',
                              '--install-everything'], { env: prepared.env, encoding: 'utf8' });
    assert.equal(script.status, 0, `${script.stdout}${script.stderr}`);
}

before(async () => {
    machine = await startWebInterface({ prepare: installByScript });
    page = await logIn(machine);
});

after(() => stopWhenClean(machine));

const kPackagesKey = 'HKLM\\SOFTWARE\\Vondrelis\\Migrator\\Packages';

test('the installed hidden product is shown and its mail import removed from the pages', async () => {
    await assertProductIcons(page, { panel: 'disabled', lumenforge: 'disabled', migrator: 'enabled' });
    assert.match(await summaryRow(page, 'Quorl Migration Assistant'), /1\.0/);
    assert.deepEqual(recordedPackages(machine, kPackagesKey), { 'quorl-migrator': '1.0-1', 'quorl-migrator-mail': '1.0-1' });

    await Promise.all([page.waitForURL('**/add_components.html'), page.click('li.add_remove_components a')]);
    const mail = page.locator('li:has(> div.dropdown-box)', { hasText: 'Import of mailboxes' });
    await mail.locator(':scope > div.dropdown-box').click();
    await mail.locator(':scope > div.dropdown-box .dropdown-item span', { hasText: /^Remove$/ }).click();
    await Promise.all([page.waitForNavigation(), page.click('#continue_button')]);
    await goOnToProgress(page);
    assert.equal(await progressEnd(page), 'success', await page.textContent('#console_content'));
    await Promise.all([page.waitForURL(/summary\.html/), page.click('#successor button')]);
    assert.deepEqual(recordedPackages(machine, kPackagesKey), { 'quorl-migrator': '1.0-1' }, await pageText(page));
    await assertProductIcons(page, { panel: 'disabled', lumenforge: 'disabled', migrator: 'enabled' });
});
