// Chromium's time to the load event of the component page with a tree of 300 components, served
// by the page server in front of a command loop (zolvane-webui-fixture), against the same bytes
// served as static files by a bare Beast/Asio server (zolvane-webui-fixture --static). The ratio
// should stay at most 1.5. Run by hand from the test kind's build:
//   ZOLVANE_BIN_DIR=build/test/bin node bench/webui_load_bench.mjs
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync, existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startPageFixture, answer } from '../tests/webui/harness.mjs';

const kRounds = 15;

function tree(count) {
    let groups = '';
    for (let group = 0; group < count / 10; group++) {
        groups += `<group name="g${group}" description="Group ${group}">`;
        for (let at = 0; at < 10; at++) {
            const id = group * 10 + at;
            groups += `<component id="c${id}" description="Component ${id}" action="${at % 2 ? 'install' : 'up2date'}" ` +
                      `installed="${at % 2 ? 'false' : 'true'}" uninstall_support="true"/>`;
        }
        groups += '</group>';
    }
    return answer('ok', `<products><product id="quorl" name="Quorl" uninstall_support="true"><components>${groups}` +
                        '</components></product></products>');
}

async function loadTime(page, url) {
    await page.goto(url, { waitUntil: 'load' });
    return page.evaluate(() => performance.getEntriesByType('navigation')[0].loadEventEnd);
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

const fixture = await startPageFixture({ get_components_list: tree(300) });
let reference;
try {
    const page = fixture.page;
    const pageUrl = `${fixture.base}/select_components.html`;
    await page.goto(pageUrl);
    const files = await page.evaluate(async () => {
        const text = async (path) => (await fetch(path)).text();
        const scripts = [...document.scripts].filter((s) => s.src).map((s) => new URL(s.src).pathname);
        const sheets = [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => new URL(l.href).pathname);
        const result = { '/select_components.html': await text(location.pathname) };
        for (const path of [...scripts, ...sheets]) result[path] = await text(path);
        return result;
    });
    const directory = join(fixture.root, 'static');
    for (const [path, text] of Object.entries(files)) {
        mkdirSync(join(directory, path, '..'), { recursive: true });
        writeFileSync(join(directory, path), text);
    }
    reference = spawn(join(process.env.ZOLVANE_BIN_DIR, 'zolvane-webui-fixture'), ['--static', directory],
                      { stdio: 'ignore' });
    while (!existsSync(join(directory, 'port'))) await new Promise((resolve) => setTimeout(resolve, 50));
    const staticUrl = `http://127.0.0.1:${readFileSync(join(directory, 'port'), 'utf8').trim()}/select_components.html`;
    const served = [], bare = [];
    for (let round = 0; round < kRounds; round++) {
        served.push(await loadTime(page, pageUrl));
        bare.push(await loadTime(page, staticUrl));
    }
    const [m, r] = [median(served), median(bare)];
    console.log(`component page (300 components), load event: ${m.toFixed(1)} ms; static by bare Beast/Asio: ` +
                `${r.toFixed(1)} ms; ratio ${(m / r).toFixed(3)}`);
} finally {
    if (reference) reference.kill('SIGTERM');
    await fixture.stop();
}
