// An update source whose texts carry markup and script, served to the real installer: every page
// from the summary through the installation shows them as text, runs none of them and links to
// no script address.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startWebInterface, logIn, goOnToProgress, progressEnd, pageText, kQuorlSettings, assertStayedClean } from './harness.mjs';

const kHostile = '"\'><img src=x onerror=window.pwned=1></script>';
// Each kind of text gets its own word after the markup, to tell them apart on the pages.
const texts = Object.fromEntries(['product', 'release', 'tag', 'type', 'component', 'setting', 'examination']
    .map((kind) => [kind, `${kHostile} ${kind}`]));
const inXml = (text) => text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

function edit(file, replacements) {
    let text = readFileSync(file, 'utf8');
    for (const [from, to] of replacements) {
        assert.ok(text.includes(from), `${file}: ${from}`);
        text = text.split(from).join(to);
    }
    writeFileSync(file, text);
}

// The sample with the texts above, script addresses for its details and site, and a system
// examination that warns (so its name is shown).
function hostileSource(machine) {
    const source = join(machine.root, 'hostile-source');
    cpSync(process.env.ZOLVANE_SAMPLE_SOURCE, source, { recursive: true });
    edit(join(source, 'products.inf3'), [['name="Quorl"', `name="${inXml(texts.product)}"`]]);
    edit(join(source, 'quorl/product.inf3'), [
        ['name="Quorl 17.5"', `name="${inXml(texts.release)}"`],
        ['tags="stable"', `tags="${inXml(texts.tag)}"`],
        ['details_url="https://quorl.example/release-notes/17.5?lang=[LOCALE]"', 'details_url="javascript:window.pwned=2"'],
        ['tags="current">', 'tags="current" details_url="javascript:window.pwned=3">'],
        ['<product_site src="https://quorl.example/"/>', '<product_site src="javascript:window.pwned=4"/>'],
    ]);
    edit(join(source, 'quorl/17.5/build-win2012r2-x64.inf3'), [
        ['<type name="Typical"', `<type name="${inXml(texts.type)}"`],
        ['description="Web hosting"', `description="${inXml(texts.component)}"`],
        ['<name>Port of the panel</name>', `<name>${inXml(texts.setting)}</name>`],
        ['name="system" script=', `name="${inXml(texts.examination)}" script=`],
    ]);
    writeFileSync(join(source, 'quorl/17.5/checks/system.cmd'), '@echo the system check warns\r\nexit 1\r\n');
    return source;
}

// What every page must keep: the markup is text, nothing ran, no link leads to a script.
async function keepsTextsAsText(page, shown) {
    const where = page.url();
    assert.equal(await page.evaluate(() => window.pwned), undefined, where);
    assert.equal(await page.locator('img[src="x"]').count(), 0, where);
    const scriptLinks = await page.$$eval('[href], [src], [action]', (elements) => elements
        .flatMap((element) => ['href', 'src', 'action'].map((name) => element.getAttribute(name) || ''))
        .filter((address) => /^\s*javascript:/i.test(address)));
    assert.deepEqual(scriptLinks, [], where);
    // The page's text outside its scripts, closed groups and menus included.
    const text = await page.evaluate(() => {
        const copy = document.body.cloneNode(true);
        copy.querySelectorAll('script').forEach((script) => script.remove());
        return copy.textContent;
    });
    for (const kind of shown) assert.ok(text.includes(texts[kind]), `${where}: no ${kind} text in ${text.slice(0, 800)}`);
}

// The kinds of text each page shows.
const kShownOn = {
    '/summary.html': ['product'],
    '/iup.html': ['product', 'release', 'tag', 'type'],
    '/select_components.html': ['component'],
    '/examine.html': ['examination'],
    '/cp.html': ['setting'],
    '/install_progress.html': ['product'],
};

async function checkPage(page) {
    const shown = kShownOn[new URL(page.url()).pathname];
    assert.ok(shown, `a page not looked at: ${page.url()}`);
    await keepsTextsAsText(page, shown);
}

test('texts of the update source stay text on every page through an installation', async () => {
    // Every tier is offered: the release's only tag is the foreign text.
    const machine = await startWebInterface({ source: hostileSource, extraArguments: ['--all-versions'] });
    try {
        const page = await logIn(machine);
        await checkPage(page);
        await Promise.all([page.waitForURL('**/iup.html'), page.click('li.install_upgrade_product a')]);
        const chooseProducts = async () => {
            await page.check('#checker_panel');
            await page.selectOption('#rels_panel', 'quorl-17.5');
            await page.selectOption('#itypes_panel', texts.type);
            await page.check('#preview_panel');
        };
        await chooseProducts();
        await checkPage(page);
        await Promise.all([page.waitForNavigation(), page.click('#submitProds')]);
        const seen = new Set();
        await goOnToProgress(page, {
            chooseProducts,
            settings: kQuorlSettings,
            onPage: async (shownPage) => {
                seen.add(new URL(shownPage.url()).pathname);
                await checkPage(shownPage);
            },
        });
        for (const path of ['/select_components.html', '/examine.html', '/cp.html']) assert.ok(seen.has(path), path);
        await checkPage(page);
        assert.equal(await progressEnd(page), 'success', await pageText(page));
        await checkPage(page);
        await Promise.all([page.waitForURL(/summary\.html/), page.click('#successor button')]);
        await keepsTextsAsText(page, ['product']);
        assert.match(await page.textContent('table.product_summary'), /v\. 17\.6/, 'the upgrade is offered');
        assertStayedClean(machine);
    } finally {
        await machine.stop();
    }
});
