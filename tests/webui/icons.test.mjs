// The product icons through an installation of Lumenforge, on the real installer, from a copy of
// the sample in which Quorl's description names no icons: Lumenforge shows its own, disabled and
// then enabled, and Quorl the default.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startWebInterface, logIn, goOnToProgress, progressEnd, summaryRow, stopWhenClean, assertProductIcons, sampleIcon, defaultIcon } from './harness.mjs';

let machine;
let page;

function withoutQuorlIcons(made) {
    const copy = join(made.root, 'source');
    cpSync(process.env.ZOLVANE_SAMPLE_SOURCE, copy, { recursive: true });
    const description = join(copy, 'quorl', 'product.inf3');
    writeFileSync(description, readFileSync(description, 'utf8').replace(/\s*<(active|disabled)_icon [^>]*\/>/g, ''));
    return copy;
}

const pictureOf = (product, variant) => (product === 'panel' ? defaultIcon(variant) : sampleIcon(product, variant));

before(async () => {
    machine = await startWebInterface({ source: withoutQuorlIcons });
    page = await logIn(machine);
});

after(() => stopWhenClean(machine));

test('Lumenforge shows its own icon disabled and then enabled, Quorl without icons the default', async () => {
    await assertProductIcons(page, { panel: 'disabled', lumenforge: 'disabled' }, pictureOf);
    await Promise.all([page.waitForURL('**/iup.html'), page.click('li.install_upgrade_product a')]);
    await assertProductIcons(page, { panel: 'disabled', lumenforge: 'disabled' }, pictureOf);
    const chooseProducts = async () => {
        await page.check('#checker_lumenforge');
        await page.selectOption('#itypes_lumenforge', 'Standard');
    };
    await chooseProducts();
    await Promise.all([page.waitForNavigation(), page.click('#submitProds')]);
    await goOnToProgress(page, { chooseProducts });
    assert.equal(await progressEnd(page), 'success', await page.textContent('#console_content'));
    await assertProductIcons(page, { lumenforge: 'enabled' }, pictureOf);
    await Promise.all([page.waitForURL(/summary\.html/), page.click('#successor button')]);

    assert.match(await summaryRow(page, 'Lumenforge'), /v\. 2\.1/);
    // Quorl cannot be installed beside Lumenforge: the summary no longer offers it.
    await assertProductIcons(page, { lumenforge: 'enabled' }, pictureOf);
});
