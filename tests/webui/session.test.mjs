// Logging in and reaching the summary over HTTP and HTTPS, the language of the pages, the links
// that change state refused without the session's token, and forms other sites post.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startWebInterface, logIn, pageText, assertStayedClean } from './harness.mjs';

for (const https of [false, true]) {
    test(`an administrator logs in and sees the summary over ${https ? 'HTTPS' : 'HTTP'}`, async () => {
        const machine = await startWebInterface({ https });
        try {
            const page = await logIn(machine);
            assert.equal(await page.textContent('ul.tabs li.selected'), 'Home');
            assert.ok(await page.$('li.tools-item.install_upgrade_product'));
            assertStayedClean(machine);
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

// Another site, on another loopback port and under another name (so truly another site to the
// browser), whose page posts a form to the installer as soon as it opens.
async function serveForeignForm(action) {
    const server = http.createServer((request, reply) => {
        reply.writeHead(200, { 'Content-Type': 'text/html' });
        reply.end(`<form id="forged" method="post" action="${action}"><input name="proxy_host" value="forged"></form>
                   <script>document.getElementById('forged').submit();</script>`);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return { server, url: `http://localhost:${server.address().port}/` };
}

test('a form another site posts is forbidden and leaves the administrator logged in', async () => {
    const machine = await startWebInterface();
    let foreign;
    try {
        const page = await logIn(machine);
        foreign = await serveForeignForm(`${machine.base}/preferences.html`);
        const other = await machine.context.newPage();
        const [reply] = await Promise.all([
            other.waitForResponse((response) => response.url().startsWith(machine.base)),
            other.goto(foreign.url),
        ]);
        assert.equal(reply.status(), 403);
        assert.equal(await reply.headerValue('set-cookie'), null);
        await other.close();
        await page.goto(`${machine.base}/summary.html`);
        assert.ok(await page.$('ul.tabs li.selected'), await pageText(page));
        assert.equal(await page.textContent('ul.tabs li.selected'), 'Home');
    } finally {
        if (foreign) foreign.server.close();
        await machine.stop();
    }
});
