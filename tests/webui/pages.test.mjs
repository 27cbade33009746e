// The product selection, examination, settings, preferences and progress pages in front of
// prepared answers: their scripts, what they post, and that foreign texts stay text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startPageFixture, answer } from './harness.mjs';
import { checkLooks } from './looks.mjs';

const hostile = '&quot;\'&gt;&lt;img src=x onerror=window.pwned=1&gt;&lt;/script&gt;';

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

const releases = (name = 'Quorl', release = 'Quorl 17.5', type = 'Typical', description = 'Most used') =>
    answer('ok', `<products customer_feedback_required="true"><product name="${name}" id="quorl"><releases>` +
        `<release id="r175" version="17.5" name="${release}"><installation_types>` +
        `<type name="${type}" description="${description}"/><type name="Custom" description="Choose"/>` +
        '</installation_types></release></releases></product></products>');

test('product selection: Continue waits for a ticked product and posts its choices', async () => {
    await withFixture({ get_releases_list: releases(), product_selection: answer('ok') }, async (fixture, page) => {
        await page.goto(`${fixture.base}/iup.html`);
        await checkLooks(page, 'fixture-iup');
        assert.equal(await page.isDisabled('#submitProds'), true);
        assert.ok(await page.isVisible('#customer_feedback_enabled'));
        await page.check('#checker_quorl');
        assert.equal(await page.isDisabled('#submitProds'), false);
        assert.equal(await page.textContent('#quorl_itypes_desc'), 'Most used');
        await checkLooks(page, 'fixture-iup-ticked', { locales: ['en_US'] });
        await page.selectOption('#itypes_quorl', 'Typical');
        await Promise.all([page.waitForNavigation(), page.click('#submitProds')]);
        const posted = fixture.requests().find((text) => text.includes('"product_selection"'));
        assert.match(posted, /<product id="quorl" release_id="r175" installation_type="Typical" customize="false"\s*\/>/);
    });
});

test('product selection: foreign texts in the blocks and the type script stay text', async () => {
    await withFixture({ get_releases_list: releases(hostile, hostile, hostile, hostile) }, async (fixture, page) => {
        await page.goto(`${fixture.base}/iup.html`);
        await page.check('#checker_quorl');
        assert.equal(await page.evaluate(() => window.pwned), undefined);
        assert.equal(await page.locator('img[src="x"]').count(), 0);
        assert.ok((await page.textContent('#quorl_itypes_desc')).includes('<img src=x'));
        assert.equal(await page.$eval('#itypes_quorl', (select) => select.options[0].value),
                     '"\'><img src=x onerror=window.pwned=1></script>');
    });
});

const settings = (extra = '') => answer('ok', '<products><product id="quorl" name="Quorl"><components>' +
    '<component id="core" description="Core"><settings>' +
    '<setting id="mode" type="enum" value="a"><name>Mode</name><choice id="a"><name>A</name><settings>' +
    '<setting id="a_port" type="integer" value="1"><name>A port</name></setting></settings></choice>' +
    '<choice id="b"><name>B</name><settings><setting id="b_path" type="path" value=""><name>B path</name></setting>' +
    '</settings></choice></setting>' +
    '<setting id="use_ssl" type="boolean" value="true"><name>SSL</name><settings>' +
    '<setting id="cert" type="path" value="c.pem"><name>Certificate</name></setting></settings></setting>' +
    '<setting id="admin_password" type="password" value=""><name>Password</name></setting>' +
    `<setting id="text" type="string" value="q&quot;&lt;x&#10;y"><name>Text</name>${extra}</setting>` +
    '</settings></component></components></product></products>');

test('settings: a choice shows its block, a boolean switches its fields, values come back whole', async () => {
    await withFixture({ get_components_settings: settings(), set_component_params: answer('ok') }, async (fixture, page) => {
        await page.goto(`${fixture.base}/cp.html`);
        await checkLooks(page, 'fixture-cp');
        assert.ok(await page.isVisible('#quorl_mode_a'));
        assert.equal(await page.isVisible('#quorl_mode_b'), false);
        await page.selectOption('#quorl_mode', 'b');
        assert.ok(await page.isVisible('#quorl_mode_b'));
        assert.equal(await page.getAttribute('#quorl_admin_password', 'type'), 'password');
        assert.equal(await page.isDisabled('#quorl_cert'), false);
        await page.uncheck('#quorl_use_ssl');
        assert.equal(await page.isDisabled('#quorl_cert'), true);
        await Promise.all([page.waitForNavigation(), page.click('#continue_button')]);
        const posted = fixture.requests().find((text) => text.includes('"set_component_params"'));
        assert.match(posted, /<setting id="use_ssl" value="false"\s*\/>/);
        assert.match(posted, /<setting id="mode" value="b"\s*\/>/);
        assert.match(posted, /<setting id="text" value=['"]q&quot;&lt;x&#x0A;y['"]\s*\/>/);
    });
});

test('settings: a refused value is marked with its text, and foreign texts stay text', async () => {
    const refused = answer('bad_values', settings(`<error>${hostile}</error>`).replace(/^.*?<zolvane status="ok">/, '')
        .replace(/<\/zolvane>$/, ''));
    await withFixture({ get_components_settings: refused }, async (fixture, page) => {
        await page.goto(`${fixture.base}/cp.html`);
        assert.ok(await page.$('div.label.form-error'));
        assert.ok((await page.textContent('div.form-error-description')).includes('<img src=x'));
        assert.equal(await page.evaluate(() => window.pwned), undefined);
        await checkLooks(page, 'fixture-cp-refused');
    });
});

test('examination: the names and errors are text and the box is needed to go on', async () => {
    const warnings = `<examine><warnings><warning name="${hostile}"><error>see http://example.test/fix ${hostile}</error>` +
        '</warning></warnings></examine>';
    await withFixture({ get_pre_examine: answer('ok', warnings), set_pre_examine: answer('warning', warnings) },
        async (fixture, page) => {
            await page.goto(`${fixture.base}/examine.html`);
            await checkLooks(page, 'fixture-examine');
            assert.equal(await page.locator('img[src="x"]').count(), 0);
            assert.equal(await page.getAttribute('.msg-warning a', 'href'), 'http://example.test/fix');
            await Promise.all([page.waitForNavigation(), page.click('button[type="submit"]')]);
            assert.ok(await page.$('div.label.form-error'));
            assert.equal(await page.evaluate(() => window.pwned), undefined);
            await checkLooks(page, 'fixture-examine-refused', { locales: ['en_US'] });
        });
});

const preferences = (source, proxy = '') => answer('ok', `<preferences>${source}` +
    `<proxy use="true" host="proxy.test" port="3128"><auth use="true" user="me" password="s3cret"/>${proxy}</proxy>` +
    '</preferences>');

test('preferences: a mirror shows its blocks, a locked source is disabled, the password survives a save', async () => {
    const mirror = preferences('<source type="mirror" locked="true"><mirror src="http://127.0.0.1:9/q"/><source path=""/>' +
                               '<target path="C:\\dl"/></source>');
    await withFixture({ get_preferences: mirror, set_preferences: answer('ok') }, async (fixture, page) => {
        await page.goto(`${fixture.base}/preferences.html`);
        await checkLooks(page, 'fixture-preferences');
        assert.ok(await page.isVisible('#mirror_url'));
        assert.equal(await page.isVisible('#source_path'), false);
        assert.ok(await page.isDisabled('#srctype'));
        assert.ok((await page.textContent('#source_locked_note')).includes('locked by the product vendor'));
        assert.equal(await page.getAttribute('input[name="proxy_pwd"]', 'type'), 'password');
        await Promise.all([page.waitForNavigation(), page.click('button[type="submit"]')]);
        const posted = fixture.requests().find((text) => text.includes('"set_preferences"'));
        assert.match(posted, /password="s3cret"/);
        assert.match(posted, /<source type="mirror"><mirror src="http:\/\/127.0.0.1:9\/q"/);
    });
});

test('preferences: a refused value is marked with its text', async () => {
    const stored = preferences('<source type="quorl"><target path="C:\\dl"/></source>');
    const refused = answer('bad_values', `<preferences><source type="quorl"><target path="${hostile}"><error>${hostile}` +
        '</error></target></source></preferences>');
    await withFixture({ get_preferences: stored, set_preferences: refused }, async (fixture, page) => {
        await page.goto(`${fixture.base}/preferences.html`);
        await page.click('button[type="submit"]');
        await page.waitForSelector('.label.form-error');
        await checkLooks(page, 'fixture-preferences-refused', { locales: ['en_US'] });
        assert.ok((await page.textContent('div.form-error-description')).includes('<img src=x'));
        assert.equal(await page.inputValue('input[name="target_path"]'), '"\'><img src=x onerror=window.pwned=1></script>');
        assert.equal(await page.evaluate(() => window.pwned), undefined);
    });
});

test('progress: the gauge moves, lines arrive, and a failure offers the log', async () => {
    const product = (status, percentage = '') =>
        `<products><product id="quorl" name="Quorl" action="install" version="17.5"><progress status="${status}"` +
        `${percentage ? ` percentage="${percentage}"` : ''}/></product></products>`;
    await withFixture({
        get_progress: answer('ok', product('in_progress', '10') + '<console>Starting&lt;br /&gt;</console>'),
        get_progress_delta: answer('ok', product('in_progress', '60') + '<console>"Installing\\n"</console>'),
        get_log: answer('ok', '<log>the log: failure</log>'),
    }, async (fixture, page) => {
        await page.goto(`${fixture.base}/install_progress.html`);
        await page.waitForFunction(() => document.getElementById('quorl_filled_part').style.width === '60%');
        await page.waitForFunction(() => document.getElementById('console_content').textContent.includes('Installing'));
        fixture.setAnswer('get_progress_delta', answer('ok', product('failed')));
        await page.waitForSelector('#error_note', { state: 'visible' });
        await checkLooks(page, 'fixture-progress-failed', { locales: ['en_US'] });
        assert.ok(await page.isVisible('#successor'));
        const [download] = await Promise.all([page.waitForEvent('download'), page.click('#error_note a')]);
        assert.equal(download.suggestedFilename(), 'vondrelis-installation-log.txt');
    });
});

test('preferences: the language chosen there is the summary\'s', async () => {
    const stored = preferences('<source type="quorl"><target path="C:\\dl"/></source>');
    await withFixture({ get_preferences: stored, set_preferences: answer('ok') }, async (fixture, page) => {
        for (const [locale, home] of [['de_DE', 'Startseite'], ['ja_JP', 'ホーム'], ['en_US', 'Home']]) {
            await page.goto(`${fixture.base}/preferences.html`);
            await page.selectOption('select[name="login_locale"]', locale);
            await Promise.all([page.waitForNavigation(), page.click('button[type="submit"]')]);
            await page.goto(`${fixture.base}/summary.html`);
            assert.equal(await page.textContent('ul.tabs li.selected'), home, locale);
        }
        assert.ok(fixture.requests().some((text) => text.includes('<locale name="de_DE"')));
    });
});

const tree = answer('ok', '<products><product id="quorl" name="Quorl" uninstall_support="true"><components>' +
    '<component id="core" description="Quorl control panel" action="install" installed="false" ' +
    'uninstall_support="false" markedForInstall="true"/>' +
    '<component id="web" description="Web hosting" action="install" installed="false" uninstall_support="true"/>' +
    '</components></product></products>');

test('the cancel links ask their question on two lines', async () => {
    await withFixture({ get_components_settings: settings(), get_releases_list: releases(), get_components_list: tree },
        async (fixture, page) => {
            for (const [path, link] of [['cp.html', 'a[href^="clear.html"]'], ['iup.html', '#cancel_link'],
                                        ['select_components.html', '#cancel_link']]) {
                await page.goto(`${fixture.base}/${path}`);
                let question = null;
                page.once('dialog', (dialog) => { question = dialog.message(); dialog.dismiss(); });
                await page.click(link);
                assert.notEqual(question, null, path);
                assert.equal(question.includes('\\n'), false, `${path}: ${question}`);
                assert.match(question, /finished\.\nCancel anyway\?$/, path);
            }
        });
});

test('components: a refused choice shows the page again under the refusal', async () => {
    await withFixture({
        get_components_list: tree,
        component_selection: answer('error', '', ' error_message="Web hosting needs quorl-nowhere"'),
    }, async (fixture, page) => {
        await page.goto(`${fixture.base}/select_components.html`);
        await Promise.all([page.waitForNavigation(), page.click('#continue_button')]);
        assert.match(await page.textContent('div.msg-error'), /Web hosting needs quorl-nowhere/);
        assert.ok(await page.isVisible('text=Web hosting'), 'the tree is shown');
        assert.equal(await page.isDisabled('#continue_button'), false);
    });
});
