// Logging in and reaching the summary over HTTP and HTTPS, the language of the pages, and the
// links that change state refused without the session's token.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startWebInterface, logIn } from './harness.mjs';

for (const https of [false, true]) {
    test(`an administrator logs in and sees the summary over ${https ? 'HTTPS' : 'HTTP'}`, async () => {
        const machine = await startWebInterface({ https });
        try {
            const page = await logIn(machine);
            assert.equal(await page.textContent('ul.tabs li.selected'), 'Home');
            assert.ok(await page.$('li.tools-item.install_upgrade_product'));
            assert.deepEqual(machine.scriptErrors, []);
            assert.deepEqual(machine.leftLoopback.filter((url) => !/fonts/.test(url)), []);
        } finally {
            await machine.stop();
        }
    });
}

test('the summary speaks the language the query names', async () => {
    const machine = await startWebInterface();
    try {
        const page = await logIn(machine);
        for (const [locale, home] of [['de_DE', 'Startseite'], ['ja_JP', 'ホーム'], ['en_US', 'Home']]) {
            await page.goto(`${machine.base}/summary.html?locale=${locale}`);
            assert.equal(await page.textContent('ul.tabs li.selected'), home, locale);
        }
    } finally {
        await machine.stop();
    }
});

test('clear and cancel without the session token are forbidden and change nothing', async () => {
    const machine = await startWebInterface();
    try {
        const page = await logIn(machine);
        const before = page.url();
        for (const path of ['/clear.html', '/cancel.html', '/clear.html?csrf_token=forged']) {
            const status = await page.evaluate(async (target) => (await fetch(target)).status, path);
            assert.equal(status, 403, path);
        }
        const raw = await page.evaluate(async () => {
            const reply = await fetch('/clear.html');
            return reply.statusText;
        });
        assert.equal(raw, 'Forbidden');
        assert.equal(page.url(), before);
    } finally {
        await machine.stop();
    }
});
