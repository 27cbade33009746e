// The component tree script on the component pages, in front of prepared answers: what it
// shows, which states it posts, and that the texts of the tree stay text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startPageFixture, answer } from './harness.mjs';
import { checkLooks } from './looks.mjs';

const hostile = '&quot;\'&gt;&lt;img src=x onerror=window.pwned=1&gt;&lt;/script&gt;';

function component(id, description, { action = 'install', installed = false, uninstall = true, extra = '' } = {}) {
    return `<component id="${id}" description="${description}" action="${action}" installed="${installed}" ` +
           `uninstall_support="${uninstall}"${extra}/>`;
}

const modernTree = answer('ok', '<products><product id="quorl" name="Quorl" uninstall_support="true"><components>' +
    component('core', 'Quorl control panel', { action: 'up2date', installed: true, uninstall: false }) +
    '<group name="web" description="Web hosting">' +
    component('iis', 'IIS support', { action: 'up2date', installed: true }) +
    component('php', 'PHP support for the sites of the hosting customers', {}) + '</group>' +
    '<alternative_components name="dns" description="Name server">' +
    component('bind', 'BIND name server', { action: 'up2date', installed: true }) +
    component('msdns', 'Windows DNS', {}) + '</alternative_components>' +
    '</components></product></products>');

const oldTree = answer('ok', '<products><product id="quorl" name="Quorl"><components>' +
    component('core', 'Core', { action: 'up2date', installed: true }) +
    component('mail', 'Mail server', {}) + '</components></product></products>');

const updateTree = answer('ok', '<products><product id="quorl" name="Quorl" uninstall_support="true"><components>' +
    component('core', 'Core', { action: 'up2date', installed: true }) +
    component('mail', 'Mail server', { action: 'update', installed: true }) +
    '<group name="empty" description="Nothing to update">' + component('web', 'Web', { action: 'up2date', installed: true }) +
    '</group></components></product></products>');

async function withFixture(answers, body) {
    const fixture = await startPageFixture(answers);
    try {
        await body(fixture, fixture.page);
        assert.deepEqual(fixture.scriptErrors, []);
        assert.deepEqual(fixture.leftLoopback.filter((url) => !/fonts/.test(url)), []);
    } finally {
        await fixture.stop();
    }
}

test('switching the name server alternative posts the old one removed and the new one installed', async () => {
    await withFixture({ get_components_for_update: modernTree, component_selection: answer('ok') }, async (fixture, page) => {
        await page.goto(`${fixture.base}/add_components.html`);
        await checkLooks(page, 'fixture-add-components');
        await page.check('#quorl_msdns');
        await checkLooks(page, 'fixture-add-components-switched', { locales: ['en_US'] });
        await Promise.all([page.waitForNavigation(), page.click('#continue_button')]);
        const posted = fixture.requests().find((text) => text.includes('"component_selection"'));
        assert.ok(posted, fixture.requests().join('\n'));
        assert.match(posted, /<component id="bind" state="remove"\s*\/>/);
        assert.match(posted, /<component id="msdns" state="install"\s*\/>/);
    });
});

test('a component that cannot be removed offers only that it cannot', async () => {
    await withFixture({ get_components_for_update: modernTree }, async (fixture, page) => {
        await page.goto(`${fixture.base}/add_components.html`);
        const item = page.locator('li', { has: page.locator('span.component-name', { hasText: 'Quorl control panel' }) });
        const entries = await item.locator('.dropdown-item span').evaluateAll(
            (spans) => spans.filter((span) => span.closest('li').style.display !== 'none').map((span) => span.textContent));
        assert.deepEqual(entries, ['Cannot be removed']);
        await item.locator('.dropdown-box').first().click();
        await checkLooks(page, 'fixture-add-components-menu', { locales: ['en_US'] });
        assert.equal(await page.$eval('#page', (element) => element.classList.contains('l-dropdowns')), true);
    });
});

test('an old-look product hides its installed components until the box is cleared', async () => {
    await withFixture({ get_components_list: oldTree }, async (fixture, page) => {
        await page.goto(`${fixture.base}/select_components.html`);
        await checkLooks(page, 'fixture-select-components');
        const core = page.locator('li', { has: page.locator('span.component-name', { hasText: 'Core' }) });
        assert.equal(await core.isVisible(), false);
        await page.locator('.heading label input.chbox').uncheck();
        assert.equal(await core.isVisible(), true);
    });
});

test('the update page shows only components with updates', async () => {
    await withFixture({ get_components_for_update: updateTree }, async (fixture, page) => {
        await page.goto(`${fixture.base}/update_components.html`);
        await checkLooks(page, 'fixture-update-components');
        const names = await page.$$eval('#products-container span.component-name', (spans) => spans.map((s) => s.textContent));
        assert.deepEqual(names, ['Mail server']);
        assert.equal(await page.inputValue('input[name="quorl_components"]'), 'mail');
    });
});

test('texts of the tree and the dependency lists stay text', async () => {
    const tree = answer('warning', `<products><product id="quorl" name="${hostile}" uninstall_support="true"><components>` +
        `<group name="g" description="${hostile}">` + component('c', hostile, {}) + '</group>' +
        '</components></product></products>' +
        `<dependencies_info><component description="${hostile}" type="install"/></dependencies_info>`);
    await withFixture({ get_components_list: tree }, async (fixture, page) => {
        await page.goto(`${fixture.base}/select_components.html`);
        assert.equal(await page.evaluate(() => window.pwned), undefined);
        assert.equal(await page.locator('img[src="x"]').count(), 0);
        assert.ok((await page.textContent('#products-container h3')).includes('<img src=x'));
    });
});

test('the cancel link asks first and then clears back to the summary', async () => {
    await withFixture({ get_components_list: oldTree, clear: answer('ok') }, async (fixture, page) => {
        await page.goto(`${fixture.base}/select_components.html`);
        page.once('dialog', (dialog) => dialog.dismiss());
        await page.click('#cancel_link');
        assert.ok(page.url().endsWith('/select_components.html'));
        assert.equal(fixture.requests().some((text) => text.includes('"clear"')), false);
        page.once('dialog', (dialog) => dialog.accept());
        await Promise.all([page.waitForURL('**/summary.html'), page.click('#cancel_link')]);
        assert.ok(fixture.requests().some((text) => text.includes('"clear"')));
    });
});
