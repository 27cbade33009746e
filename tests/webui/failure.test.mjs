// An installation that goes wrong, in the browser on the real installer: a package that fails
// offers its log, and an installation stopped by the administrator stops.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import net from 'node:net';
import { startWebInterface, logIn, goOnToProgress, progressEnd, pageText, kQuorlSettings, quorlPackages, assertStayedClean } from './harness.mjs';

const kHome = 'C:\\VondrelisInstaller';

// Installs Quorl 17.5 Typical up to the progress page; the session's token, read on the way.
async function startTypicalInstallation(page) {
    await Promise.all([page.waitForURL('**/iup.html'), page.click('li.install_upgrade_product a')]);
    const chooseProducts = async () => {
        await page.check('#checker_panel');
        await page.selectOption('#rels_panel', 'quorl-17.5');
        await page.selectOption('#itypes_panel', 'Typical');
    };
    await chooseProducts();
    const token = await page.inputValue('input[name="csrf_token"]');
    await Promise.all([page.waitForNavigation(), page.click('#submitProds')]);
    await goOnToProgress(page, { chooseProducts, settings: kQuorlSettings });
    return token;
}

async function withInstaller(options, body) {
    const machine = await startWebInterface(options);
    try {
        await body(machine, await logIn(machine));
        assertStayedClean(machine);
    } finally {
        await machine.stop();
    }
}

test('a failing package marks the product and offers the log holding the failure', async () => {
    const prepare = (machine) => {
        const marker = machine.hostPath(`${kHome}\\fail-web`);
        mkdirSync(dirname(marker), { recursive: true });
        writeFileSync(marker, '');
    };
    await withInstaller({ prepare }, async (machine, page) => {
        await startTypicalInstallation(page);
        assert.equal(await progressEnd(page), 'failure', await pageText(page));
        assert.ok(await page.isVisible('#panel_error'), 'the product\'s error mark');
        assert.equal(await page.isVisible('#panel_ok'), false);
        assert.match(await page.textContent('#error_note'), /Some errors occured during installation\./);
        const [download] = await Promise.all([page.waitForEvent('download'),
                                              page.locator('#error_note a', { hasText: 'Download error log' }).click()]);
        assert.equal(download.suggestedFilename(), 'vondrelis-installation-log.txt');
        const log = readFileSync(await download.path(), 'utf8');
        assert.match(log, /fail-web/);
        assert.match(log, /Error: /);
    });
});

test('cancelling with the session\'s token stops a running installation', async () => {
    // The web package pauses long enough for the cancel to come while it runs.
    const slowSource = (machine) => {
        const source = join(machine.root, 'slow-source');
        cpSync(process.env.ZOLVANE_SAMPLE_SOURCE, source, { recursive: true });
        const build = join(source, 'quorl/17.5/build-win2012r2-x64.inf3');
        const text = readFileSync(build, 'utf8');
        assert.ok(text.includes('<sleep duration="500"/>'));
        writeFileSync(build, text.replace('<sleep duration="500"/>',
                                          '<sleep duration="8000" displayname="Pausing the web hosting"/>'));
        return source;
    };
    await withInstaller({ source: slowSource }, async (machine, page) => {
        const token = await startTypicalInstallation(page);
        await page.waitForFunction(() => document.getElementById('console_content').textContent.includes('Pausing the web hosting'),
                                   null, { timeout: 300000 });
        await page.goto(`${machine.base}/cancel.html?csrf_token=${encodeURIComponent(token)}`);
        await page.waitForURL(/(summary|install_progress)\.html/);
        if (page.url().includes('/install_progress.html')) {
            assert.equal(await progressEnd(page), 'failure');
            assert.match(await page.textContent('#console_content'), /Interrupted by user/);
        }
        // The package running when the cancel came ends; the ones after it never start.
        const recorded = Object.entries(quorlPackages(machine)).filter(([, version]) => version).map(([name]) => name);
        assert.ok(recorded.includes('quorl-web'), recorded.join(', '));
        assert.ok(recorded.length < 4, `every package was installed: ${recorded.join(', ')}`);
    });
});

// A loopback port the system gave and took back: nothing listens there.
function closedPort() {
    return new Promise((resolve) => {
        const server = net.createServer().listen(0, '127.0.0.1', () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

test('an unreachable source is retried while the pages answer and say what is retried', async () => {
    const source = `http://127.0.0.1:${await closedPort()}/`;
    await withInstaller({ extraArguments: ['--source', source, '--download-retry-count', '30'] }, async (machine, page) => {
        // The login ended on the summary: the reading and its retries, every tile disabled.
        const text = await page.textContent('body');
        assert.match(text, /Please wait/);
        assert.ok(text.includes(`Trying ${source}products.inf3 again 30 more time(s), 1 s apart`), text);
        assert.equal(await page.locator('li.install_upgrade_product.disabled').count(), 1);
        await page.goto(`${machine.base}/preferences.html`);
        assert.equal(await page.inputValue('input[name="mirror_url"]'), source);
    });
});
