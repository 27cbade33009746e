// What every browser test of the web interface needs: an emulated machine of its own with an
// administrator account, the sample update source served over loopback HTTP, the installer
// running in the web mode on port 8447, and the system's Chromium (never a downloaded browser)
// that may reach nothing but loopback. Everything started here is stopped by `stop`.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

export const kPort = 8447;
export const kAdminPassword = 'Adm1n-Pass';
// Values the settings page of Quorl 17.5 accepts.
export const kQuorlSettings = { admin_password: 'Sample-Pass1', use_ssl: false, data_dir: 'C:\\Sites' };
const binDir = process.env.ZOLVANE_BIN_DIR;
const sampleSource = process.env.ZOLVANE_SAMPLE_SOURCE;
const loopbackHosts = new Set(['127.0.0.1', 'localhost', '[::1]', '::1']);

function machineTool(env, words, input) {
    const result = spawnSync(join(binDir, 'zolvane-machine'), words, { env, input, encoding: 'utf8' });
    if (result.status !== 0) throw new Error(`zolvane-machine ${words.join(' ')}: ${result.stderr}`);
    return result.stdout;
}

function listening(port) {
    return new Promise((resolve) => {
        const socket = net.connect({ host: '127.0.0.1', port });
        socket.once('connect', () => { socket.destroy(); resolve(true); });
        socket.once('error', () => resolve(false));
    });
}

async function eventually(check, timeoutMs, what) {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
        if (await check()) return;
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error(`gave up waiting for ${what}`);
}

function endProcess(child) {
    return new Promise((resolve) => {
        if (child.exitCode !== null || child.signalCode !== null) return resolve();
        child.once('exit', () => resolve());
        child.kill('SIGTERM');
        setTimeout(() => { if (child.exitCode === null) child.kill('SIGKILL'); }, 10000).unref();
    });
}

// Waits while another program holds the port (the machine may be shared), then fails.
async function portFree() {
    await eventually(async () => !(await listening(kPort)), 300000, `port ${kPort} to be free`);
}

// The sample update source on a loopback port of the system's choice.
async function serveSample(directory) {
    const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', directory],
                         { stdio: ['ignore', 'pipe', 'pipe'] });
    const port = await new Promise((resolve, reject) => {
        let text = '';
        server.stdout.on('data', (chunk) => {
            text += chunk;
            const found = /port (\d+)/.exec(text);
            if (found) resolve(Number(found[1]));
        });
        server.once('exit', () => reject(new Error('the sample server ended')));
    });
    server.stdout.resume();
    server.stderr.resume();
    return { server, url: `http://127.0.0.1:${port}/` };
}

// A machine, the sample served, the installer in the web mode (`https`: with its certificate),
// and a fresh Chromium. `source` is the update source's directory, or a function of the machine
// making one; `prepare(machine)` runs before the installer starts.
export async function startWebInterface({ https = false, source = sampleSource, prepare, extraArguments = [] } = {}) {
    await portFree();
    const root = mkdtempSync(join(tmpdir(), 'zolvane-webui-'));
    const env = { ...process.env, ZOLVANE_MACHINE_ROOT: join(root, 'machine'), LC_ALL: 'C', TZ: 'UTC' };
    for (const name of ['http_proxy', 'https_proxy', 'HTTP_PROXY', 'HTTPS_PROXY', 'all_proxy', 'no_proxy'])
        delete env[name];
    const stopped = [];
    const machine = {
        root, env,
        tool: (words, input) => machineTool(env, words, input),
        // The tool's whole result, for a question whose answer may be a refusal.
        tryTool: (words) => spawnSync(join(binDir, 'zolvane-machine'), words, { env, encoding: 'utf8' }),
        hostPath: (windowsPath) => machineTool(env, ['path', windowsPath]).trim(),
    };
    try {
        machine.tool(['init']);
        machine.tool(['account', 'passwd', 'Administrator'], `${kAdminPassword}\n`);
        const sample = await serveSample(typeof source === 'function' ? source(machine) : source);
        stopped.push(() => endProcess(sample.server));
        machine.sourceUrl = sample.url;
        if (prepare) await prepare(machine);
        const installer = spawn(join(binDir, 'vondrelis_installer'),
                                ['--web-interface', '--disable-browser', '--source', sample.url,
                                 https ? '--with-ssl' : '--without-ssl', ...extraArguments],
                                { env, stdio: ['ignore', 'pipe', 'pipe'] });
        machine.output = '';
        installer.stdout.on('data', (chunk) => { machine.output += chunk; });
        installer.stderr.on('data', (chunk) => { machine.output += chunk; });
        stopped.unshift(() => endProcess(installer));
        await eventually(async () => installer.exitCode !== null || await listening(kPort), 60000, 'the web interface');
        if (installer.exitCode !== null) throw new Error(`the installer ended: ${machine.output}`);
        machine.installer = installer;
        machine.base = `${https ? 'https' : 'http'}://127.0.0.1:${kPort}`;

        await launchBrowser(machine, https, stopped);
    } catch (failure) {
        await stopAll(stopped, root);
        throw failure;
    }
    machine.stop = () => stopAll(stopped, root);
    return machine;
}

// The system's Chromium with a fresh profile; every request off loopback is aborted and kept.
async function launchBrowser(machine, https, stopped) {
    const profile = join(machine.root, 'chromium-profile');
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: '/usr/bin/chromium',
        headless: true,
        ignoreHTTPSErrors: https,
        acceptDownloads: true,
        args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
               '--disable-component-update', '--disable-sync'],
    });
    stopped.unshift(() => context.close());
    machine.context = context;
    machine.leftLoopback = [];
    machine.scriptErrors = [];
    await context.route('**/*', (route) => {
        const url = new URL(route.request().url());
        if (url.protocol === 'data:' || loopbackHosts.has(url.hostname)) return route.continue();
        machine.leftLoopback.push(url.href);
        return route.abort();
    });
    machine.page = context.pages()[0] || await context.newPage();
    watchPage(machine, machine.page);
    context.on('page', (page) => watchPage(machine, page));
}

const kFixtureSession = 'fixturesessionfixturesss';

// The pages, on a port of the system's choice, in front of a command loop that answers every
// command of `answers` (command name to the whole answer document) from a file; `requests()`
// gives the request texts it received.
export async function startPageFixture(answers) {
    const root = mkdtempSync(join(tmpdir(), 'zolvane-webui-'));
    const answerDir = join(root, 'answers');
    mkdirSync(answerDir);
    for (const [command, text] of Object.entries(answers)) writeFileSync(join(answerDir, `${command}.xml`), text);
    const env = { ...process.env, ZOLVANE_MACHINE_ROOT: join(root, 'machine'), ZO_WEB_UI_SESSION_ID: kFixtureSession,
                  LC_ALL: 'C', TZ: 'UTC' };
    const stopped = [];
    const machine = { root, env,
                      requests: () => (existsSync(join(answerDir, 'requests.log'))
                          ? readFileSync(join(answerDir, 'requests.log'), 'utf8').split('\n').filter(Boolean) : []),
                      setAnswer: (command, text) => writeFileSync(join(answerDir, `${command}.xml`), text) };
    try {
        machineTool(env, ['init']);
        const fixture = spawn(join(binDir, 'zolvane-webui-fixture'), [answerDir], { env, stdio: ['ignore', 'pipe', 'pipe'] });
        machine.output = '';
        fixture.stdout.on('data', (chunk) => { machine.output += chunk; });
        fixture.stderr.on('data', (chunk) => { machine.output += chunk; });
        stopped.unshift(() => endProcess(fixture));
        const portFile = join(answerDir, 'port');
        await eventually(() => fixture.exitCode !== null || existsSync(portFile), 60000, 'the page fixture');
        if (fixture.exitCode !== null) throw new Error(`the page fixture ended: ${machine.output}`);
        machine.base = `http://127.0.0.1:${readFileSync(portFile, 'utf8').trim()}`;
        await launchBrowser(machine, false, stopped);
        await machine.context.addCookies([{ name: 'sessionID', value: kFixtureSession, url: machine.base }]);
        await machine.page.goto(`${machine.base}/`);
    } catch (failure) {
        await stopAll(stopped, root);
        throw failure;
    }
    machine.stop = () => stopAll(stopped, root);
    return machine;
}

// An answer document of `status` around `payload`.
export function answer(status, payload = '', attributes = '') {
    return `<?xml version="1.0" encoding="UTF-8"?><zolvane status="${status}"${attributes}>${payload}</zolvane>`;
}

function watchPage(machine, page) {
    page.on('pageerror', (failure) => machine.scriptErrors.push(`${page.url()}: ${failure.message}`));
    page.on('console', (message) => {
        if (message.type() === 'error' && !/Failed to load resource/.test(message.text()))
            machine.scriptErrors.push(`${page.url()}: ${message.text()}`);
    });
}

async function stopAll(stopped, root) {
    for (const stop of stopped) {
        try { await stop(); } catch { /* the others still stop */ }
    }
    rmSync(root, { recursive: true, force: true });
}

// Logs the administrator in through the login page; ends on the summary page.
export async function logIn(machine, locale = 'en_US') {
    const page = machine.page;
    try {
        await page.goto(`${machine.base}/`);
        if (locale !== 'en_US')
            await Promise.all([page.waitForNavigation(), page.selectOption('select[name="login_locale"]', locale)]);
        await page.fill('input[name="login"]', 'Administrator');
        await page.fill('input[name="password"]', kAdminPassword);
        await Promise.all([page.waitForURL('**/summary.html'), page.click('#submitter')]);
    } catch (failure) {
        // A refused connection means the installer is gone: what it said tells why.
        const ended = machine.installer ? ` (exit ${machine.installer.exitCode}, signal ${machine.installer.signalCode})` : '';
        throw new Error(`${failure.message}\ninstaller${ended}:\n${(machine.output || '').slice(-2000)}`);
    }
    return page;
}

// The page's visible text, short, for a failure message.
export async function pageText(page) {
    return `${page.url()}: ${(await page.textContent('body')).replace(/\s+/g, ' ').slice(0, 600)}`;
}

// Makes the choice on the product selection page with `chooseProducts(page)` and goes on through
// the pages that may follow (a warning shown once, the examinations, the settings) to the progress
// page. `settings` maps a setting id to the value typed on the settings page when it shows it
// (booleans check or clear the box). `onPage(page)`, when given, looks at each page before it is left.
export async function goOnToProgress(page, { chooseProducts, settings = {}, onPage } = {}) {
    for (let step = 0; step < 8 && !page.url().endsWith('/install_progress.html'); step++) {
        const path = new URL(page.url()).pathname;
        if (onPage) await onPage(page);
        if (path === '/examine.html') {
            await page.check('input[name="strong_yes"]');
            await Promise.all([page.waitForNavigation(), page.click('button[type="submit"]')]);
        } else if (path === '/cp.html') {
            for (const [id, value] of Object.entries(settings)) {
                const field = page.locator(`[name$="_${id}"]:not([type="hidden"])`).first();
                if (await field.count() === 0) continue;  // a setting of another release
                if (typeof value === 'boolean') await field.setChecked(value);
                else await field.fill(value);
            }
            await Promise.all([page.waitForNavigation(), page.click('#continue_button')]);
        } else if (path === '/iup.html' && chooseProducts) {
            // A warning (the release restarts the web server) shows the page again: choose once more.
            await chooseProducts(page);
            await Promise.all([page.waitForNavigation(), page.click('#submitProds')]);
        } else if (/_components\.html$/.test(path)) {
            // The same choice again confirms the components the page added or removed.
            await Promise.all([page.waitForNavigation(), page.click('#continue_button')]);
        } else {
            assert.fail(await pageText(page));
        }
    }
    if (!page.url().endsWith('/install_progress.html')) assert.fail(await pageText(page));
}

// Waits on the progress page for its end: 'success' or 'failure'.
export async function progressEnd(page) {
    await page.waitForSelector('#msg_success:visible, #error_note:visible', { timeout: 300000 });
    return await page.isVisible('#msg_success') ? 'success' : 'failure';
}

// The version each of Quorl's packages recorded on `machine` when installed ('' when not).
export function quorlPackages(machine) {
    const versions = {};
    for (const name of ['quorl-core', 'quorl-web', 'quorl-mail', 'quorl-dns-bind']) {
        const result = machine.tryTool(['reg', 'get', '--64', 'HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Packages', name]);
        versions[name] = result.status === 0 ? result.stdout.trim() : '';
    }
    return versions;
}

// The packages a product records under registry key `key` as installed, name to version.
export function recordedPackages(machine, key) {
    const recorded = {};
    for (const line of machine.tool(['reg', 'list', '--64', key]).split('\n')) {
        const [name, type, value] = line.split('\t');
        if (type === 'REG_SZ' && value) recorded[name] = value;
    }
    return recorded;
}

// The pages ran no failing script and asked for nothing off loopback (the fonts the system's
// Chromium looks for aside).
export function assertStayedClean(machine) {
    assert.deepEqual(machine.scriptErrors, []);
    assert.deepEqual(machine.leftLoopback.filter((url) => !/fonts/.test(url)), []);
}

// Stops a scenario's machine, if it was started, once assertStayedClean has checked it.
export async function stopWhenClean(machine) {
    if (!machine) return;
    try {
        assertStayedClean(machine);
    } finally {
        await machine.stop();
    }
}

// The pictures a product's icon may be: the sample's own (its description names the files beside
// it) or the page server's default (the migration assistant names none).
const kSampleIconDirectories = { panel: 'quorl', lumenforge: 'lumenforge' };
export function sampleIcon(product, variant) {
    if (!(product in kSampleIconDirectories)) return defaultIcon(variant);
    return readFileSync(join(sampleSource, kSampleIconDirectories[product], `icon-${variant === 'enabled' ? 'active' : 'disabled'}.png`));
}
export function defaultIcon(variant) {
    return readFileSync(new URL(`../../webui/static/images/icon_default_product${variant === 'enabled' ? '' : '_disabled'}.png`,
                                import.meta.url));
}

// Checks that the page shows the icons of the products of `expected` (product id to 'enabled' or
// 'disabled') and of no other, each drawn whole from the bytes `pictureOf(product, variant)` gives.
export async function assertProductIcons(page, expected, pictureOf = sampleIcon) {
    // The summary shows its products once the catalogue is read, reloading itself until then.
    await page.waitForSelector('[style*="product_icon"]', { state: 'attached', timeout: 60000 });
    const shown = await page.evaluate(async () => {
        const icons = [];
        for (const element of document.querySelectorAll('[style*="product_icon"]')) {
            const url = /url\(["']?([^"')]+)/.exec(element.style.backgroundImage)[1];
            const reply = await fetch(url);
            const bytes = new Uint8Array(await reply.arrayBuffer());
            const picture = new Image();
            picture.src = url;
            const drawn = await picture.decode().then(() => `${picture.naturalWidth}x${picture.naturalHeight}`, () => 'not drawn');
            icons.push({ url, type: reply.headers.get('content-type'), drawn, bytes: btoa(String.fromCharCode(...bytes)) });
        }
        return icons;
    });
    const variants = {};
    for (const icon of shown) {
        const [, variant, product] = /\/get_(enabled|disabled)_product_icon\?prod_id=(.*)$/.exec(icon.url);
        variants[product] = variant;
        assert.equal(icon.type, 'image/png', icon.url);
        assert.equal(icon.drawn, '32x32', `${page.url()}: ${icon.url}`);
        assert.equal(icon.bytes, pictureOf(product, variant).toString('base64'), `${page.url()}: ${icon.url}`);
    }
    assert.deepEqual(variants, expected, page.url());
}

// The row of the summary naming `product`, as text.
export async function summaryRow(page, product) {
    return page.locator('table.product_summary tr', { hasText: product }).first().textContent();
}

export { existsSync, readFileSync };
