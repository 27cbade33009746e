// Installing Quorl from the sample update source in the browser, as an administrator does it,
// on the real installer: summary, product selection, examinations, settings, progress, summary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startWebInterface, logIn } from './harness.mjs';

test('an administrator installs Quorl 17.5 and the summary shows it installed', async () => {
    const machine = await startWebInterface();
    try {
        const page = await logIn(machine);
        const row = page.locator('table.product_summary tr', { hasText: 'Quorl' }).first();
        assert.match(await row.textContent(), /\(not installed\)/);
        await Promise.all([page.waitForURL('**/iup.html'), page.click('li.install_upgrade_product a')]);
        assert.equal(await page.isDisabled('#submitProds'), true);
        // A warning (the release restarts the web server) shows the page again: submit once more.
        for (let round = 0; round < 2 && page.url().endsWith('/iup.html'); round++) {
            await page.check('#checker_panel');
            const release = await page.$eval('#rels_panel', (select) =>
                [...select.options].find((option) => option.textContent.includes('17.5')).value);
            await page.selectOption('#rels_panel', release);
            await page.selectOption('#itypes_panel', 'Typical');
            await Promise.all([page.waitForNavigation(), page.click('#submitProds')]);
        }
        if (page.url().endsWith('/examine.html')) {
            await page.check('input[name="strong_yes"]');
            await Promise.all([page.waitForNavigation(), page.click('button[type="submit"]')]);
        }
        if (!page.url().endsWith('/cp.html'))
            assert.fail(`${page.url()}: ${(await page.textContent('.page-content')).replace(/\s+/g, ' ').slice(0, 600)}`);
        const password = page.locator('input[name$="_admin_password"]');
        assert.equal(await password.getAttribute('type'), 'password');
        await password.fill('Sample-Pass1');
        await page.locator('input[name$="_use_ssl"][type="checkbox"]').uncheck();
        await page.locator('input[name$="_data_dir"]').fill('C:\\Sites');
        await Promise.all([page.waitForNavigation(), page.click('#continue_button')]);
        if (page.url().endsWith('/examine.html')) {
            await page.check('input[name="strong_yes"]');
            await Promise.all([page.waitForNavigation(), page.click('button[type="submit"]')]);
        }
        if (!page.url().endsWith('/install_progress.html'))
            assert.fail(`${page.url()}: ${(await page.textContent('.page-content')).replace(/\s+/g, ' ').slice(0, 600)}`);
        await page.waitForSelector('#msg_success', { state: 'visible', timeout: 300000 });
        await Promise.all([page.waitForURL(/summary\.html/), page.click('#successor button')]);
        assert.match(await page.locator('table.product_summary tr', { hasText: 'Quorl' }).first().textContent(), /v\. 17\.5/);
        assert.match(machine.tool(['msi', 'list']), /Quorl/i);
        assert.deepEqual(machine.scriptErrors, []);
        assert.deepEqual(machine.leftLoopback.filter((url) => !/fonts/.test(url)), []);
    } finally {
        await machine.stop();
    }
});
