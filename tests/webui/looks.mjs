// How a page state looks, checked the way an administrator would see it: in English, German and
// Japanese, in a large and a small window. Each state gets axe-core's serious and critical
// findings (contrast, labels, names of buttons and links) and a layout check (no two texts on top
// of each other, no text cut off or wrapped one word a line, every picture loaded, the header and
// its title readable), and a screenshot is kept in ZOLVANE_WEBUI_SHOTS for whoever reviews the
// faces.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { tmpdir } from 'node:os';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const shotDirectory = process.env.ZOLVANE_WEBUI_SHOTS || join(tmpdir(), 'zolvane-webui-shots');
export const kWindows = [{ width: 1280, height: 900 }, { width: 800, height: 600 }];
export const kLocales = ['en_US', 'de_DE', 'ja_JP'];

// What is wrong with the layout of the page shown now, as one line per fault. Runs in the page.
function layoutFaults() {
    const faults = [];
    const describe = (element) => {
        const text = (element.textContent || '').replace(/\s+/g, ' ').trim().slice(0, 50);
        return `<${element.tagName.toLowerCase()}${element.id ? `#${element.id}` : ''}${element.className && typeof element.className === 'string'
            ? `.${element.className.trim().split(/\s+/).join('.')}` : ''}> "${text}"`;
    };
    const shown = (element) => {
        const style = getComputedStyle(element);
        return element.getClientRects().length > 0 && style.visibility === 'visible' && Number(style.opacity) > 0;
    };
    // The colour that shows behind `element`: the first background that is not transparent.
    const backgroundOf = (element) => {
        for (let at = element; at; at = at.parentElement) {
            const colour = getComputedStyle(at).backgroundColor;
            if (!/rgba\(.*, 0\)$/.test(colour) && colour !== 'transparent') return colour;
        }
        return 'rgb(255, 255, 255)';
    };
    const luminance = (colour) => {
        const [r, g, b] = colour.match(/[\d.]+/g).slice(0, 3).map((value) => {
            const c = Number(value) / 255;
            return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
        });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const contrast = (a, b) => {
        const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
        return (light + 0.05) / (dark + 0.05);
    };

    // Whether a text of three words or more has no line holding two of them (a Japanese
    // sentence is one "word" that shares its lines with the next; two words may well wrap).
    const oneWordALine = (node) => {
        const wordsOnLine = new Map();
        let words = 0;
        for (const found of node.textContent.matchAll(/\S+/g)) {
            words++;
            const range = document.createRange();
            range.setStart(node, found.index);
            range.setEnd(node, found.index + found[0].length);
            for (const top of new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))))
                wordsOnLine.set(top, (wordsOnLine.get(top) || 0) + 1);
        }
        return words >= 3 && [...wordsOnLine.values()].every((count) => count <= 1);
    };

    if (!document.title.trim()) faults.push('the page has no title');
    const heading = document.querySelector('.page-header h1');
    if (!heading || !shown(heading) || !heading.textContent.trim()) {
        faults.push('the header has no title to be seen');
    } else if (contrast(getComputedStyle(heading).color, backgroundOf(heading)) < 4.5) {
        faults.push(`the header's title hardly stands out from its background: ${describe(heading)}`);
    }
    const frame = document.querySelector('.page-container');
    if (frame) {
        const { left, right } = frame.getBoundingClientRect();
        if (Math.abs(left - (document.documentElement.clientWidth - right)) > 2) faults.push('the page is not centred in the window');
    }
    if (document.documentElement.scrollWidth > innerWidth + 1)
        faults.push(`the page is wider (${document.documentElement.scrollWidth}px) than the window (${innerWidth}px)`);

    // Every text of the page as the boxes of its lines, cut to what its scrolling boxes show.
    const texts = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const element = node.parentElement;
        if (!node.textContent.trim() || element.closest('script, style, select, option, textarea, noscript')) continue;
        if (!shown(element)) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        const lines = [...range.getClientRects()].filter((rect) => rect.width > 0.5 && rect.height > 0.5);
        if (lines.length === 0) continue;
        let visible = lines.map((rect) => ({ left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom }));
        let clipped = false;
        for (let box = element; box && box !== document.body; box = box.parentElement) {
            const style = getComputedStyle(box);
            if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
            const frame = box.getBoundingClientRect();
            const scrolls = /auto|scroll/.test(style.overflowX + style.overflowY);
            visible = visible.map((rect) => {
                const cut = { left: Math.max(rect.left, frame.left), top: Math.max(rect.top, frame.top),
                              right: Math.min(rect.right, frame.right), bottom: Math.min(rect.bottom, frame.bottom) };
                // A box that scrolls shows the rest when scrolled; one that does not hides it for good.
                if (!scrolls && (cut.right < rect.right - 1 || cut.bottom < rect.bottom - 1 ||
                                 cut.left > rect.left + 1 || cut.top > rect.top + 1)) clipped = true;
                return cut;
            }).filter((rect) => rect.right - rect.left > 0.5 && rect.bottom - rect.top > 0.5);
        }
        if (clipped && visible.length > 0) faults.push(`text is cut off: ${describe(element)}`);
        if (new Set(lines.map((rect) => Math.round(rect.top))).size >= 2 && oneWordALine(node))
            faults.push(`text wraps one word a line: ${describe(element)}`);
        // A drop-down's open list lies over the rows below it on purpose.
        if (!element.closest('.dropdown-content')) texts.push({ element, rects: visible });
    }
    for (let i = 0; i < texts.length; i++) {
        for (let j = i + 1; j < texts.length; j++) {
            const overlap = texts[i].rects.some((a) => texts[j].rects.some((b) =>
                Math.min(a.right, b.right) - Math.max(a.left, b.left) > 2 &&
                Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 2));
            if (overlap) faults.push(`texts lie on top of each other: ${describe(texts[i].element)} and ${describe(texts[j].element)}`);
        }
    }

    // A note about fields marked with an asterisk needs a field that shows one.
    const noteWithMark = [...document.querySelectorAll('.note-simple, .all-required')]
        .find((note) => shown(note) && note.textContent.includes('*'));
    const markedField = [...document.querySelectorAll('.field-name, label, legend')].some((label) => shown(label) &&
        (label.textContent.includes('*') || getComputedStyle(label, '::after').content.includes('*')));
    if (noteWithMark && !markedField) faults.push(`a note speaks of fields marked with *, but none is: ${describe(noteWithMark)}`);
    return faults;
}

// The pictures of the page that did not load: <img> elements and background pictures of shown
// elements. Runs in the page.
async function missingPictures() {
    const missing = [...document.images].filter((image) => image.getClientRects().length > 0 &&
        (!image.complete || image.naturalWidth === 0)).map((image) => image.getAttribute('src'));
    const backgrounds = new Set();
    for (const element of document.querySelectorAll('body *')) {
        if (element.getClientRects().length === 0) continue;
        for (const [, url] of getComputedStyle(element).backgroundImage.matchAll(/url\("?([^")]+)"?\)/g)) backgrounds.add(url);
    }
    const loads = [...backgrounds].map((url) => new Promise((resolve) => {
        const image = new Image();
        image.onload = () => resolve(image.naturalWidth > 0 ? null : url);
        image.onerror = () => resolve(url);
        image.src = url;
    }));
    return missing.concat((await Promise.all(loads)).filter(Boolean));
}

async function seriousAxeFindings(page) {
    if (!await page.evaluate(() => typeof window.axe === 'object')) await page.evaluate(axeSource);
    const results = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
    return results.violations.filter((rule) => rule.impact === 'serious' || rule.impact === 'critical')
        .map((rule) => `${rule.id}: ${rule.help} (${rule.nodes.slice(0, 3).map((node) => node.target.join(' ')).join('; ')})`);
}

// The pages already seen in every language by this test file: later states of the same page are
// checked in English alone, which keeps the browser tests short.
const pagesSeenInAllLanguages = new Set();

// Checks the page state shown now in every window size, then again in German and Japanese (the
// page shown anew with its language changed), and leaves it shown in English. `name` names the
// screenshots. A state that showing the page again by its address would lose (the answer to a
// form, choices made on the page) is checked as it is alone: `{ locales: ['en_US'] }`.
export async function checkLooks(page, name, { locales } = {}) {
    const faults = [];
    const path = new URL(page.url()).pathname;
    if (!locales) locales = pagesSeenInAllLanguages.has(path) ? ['en_US'] : kLocales;
    if (locales.length > 1) pagesSeenInAllLanguages.add(path);
    const before = page.viewportSize();
    mkdirSync(shotDirectory, { recursive: true });
    const address = new URL(page.url());
    try {
        for (const [index, locale] of locales.entries()) {
            if (index > 0) await showIn(page, address, locale);
            // Colours, labels and names do not change with the language: once is enough.
            if (index === 0) faults.push(...(await seriousAxeFindings(page)).map((finding) => `${locale}: ${finding}`));
            for (const window of kWindows) {
                await page.setViewportSize(window);
                const where = `${locale} ${window.width}x${window.height}`;
                faults.push(...(await page.evaluate(layoutFaults)).map((fault) => `${where}: ${fault}`));
                faults.push(...(await page.evaluate(missingPictures)).map((url) => `${where}: the picture ${url} did not load`));
                await page.screenshot({ path: join(shotDirectory, `${name}-${locale}-${window.width}x${window.height}.png`),
                                        fullPage: true });
            }
            await page.setViewportSize(before);
        }
    } finally {
        // English again, with the page at its own address, as the scenario left it.
        if (locales.length > 1) {
            await page.request.get(withLocale(address, 'en_US'));
            await page.goto(address.href);
        }
        await page.setViewportSize(before);
    }
    assert.deepEqual(faults, [], `${name} looks wrong`);
}

function withLocale(address, locale) {
    const shown = new URL(address);
    shown.searchParams.set('locale', locale);
    return shown.href;
}

async function showIn(page, address, locale) {
    await page.goto(withLocale(address, locale));
}
