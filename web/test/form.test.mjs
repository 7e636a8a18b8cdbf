// The page's form is the library's table of options: each option of the
// page has its labelled control in its group's fieldset, and choosing it
// there gives its argument as the tool takes it, where what it needs is
// chosen too; the tool's own options are not on the page.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {join} from 'node:path';
import * as support from './support.mjs';

const table = await support.optionTable();
const session = support.servedBrowser();

// The labels and the legend of an option's controls on the page.
async function controls(page, option) {
    return page.$$eval(`#options [data-option="${option.name}"]`, (inputs) => inputs.map((input) => ({
        label: input.closest('label').textContent.trim(),
        legend: input.closest('fieldset').querySelector('legend').textContent,
        visible: input.checkVisibility(),
    })));
}

async function chosenArguments(page) {
    return page.evaluate(() => window.smd.chosenOptions().arguments);
}

// A value the form can give each kind of control, and how to give it.
async function choose(page, option, on) {
    const control = `#options [data-option="${option.name}"]`;
    if (option.control === 'choice') {
        const {value} = option.choices[on ? option.choices.length - 1 : 0];
        await page.check(`${control}[value="${value}"]`);
        return `${option.name}=${value}`;
    }
    if (option.control === 'checkbox') {
        await page.setChecked(control, on);
        return option.name;
    }
    if (option.control === 'alternative') {
        await page.check(on ? control : `#options input[name="${option.group}"][data-option=""]`);
        return option.name;
    }
    if (option.control === 'file') {
        await page.setInputFiles(control, on ? [join(support.rootDir, 'examples/cube.smd')] : []);
        return `${option.name}=cube.smd`;
    }
    await page.fill(control, on ? ' left=right \n\nup=down' : '');
    return [`${option.name}=left=right`, `${option.name}=up=down`];
}

test('every option of the page in the table has its control on the page, which gives its argument', async () => {
    const {context, page, errors} = await support.openPage(session.browser, session.url);
    const onPage = table.options.filter((option) => option.page);
    assert.ok(onPage.length > 0);
    for (const option of table.options) {
        const found = await controls(page, option);
        if (!option.page) {
            assert.deepEqual(found, [], `${option.name} is the tool's alone`);
            continue;
        }
        const labels = option.control === 'choice' ? option.choices.map(({label}) => label) : [option.label];
        assert.deepEqual(found.map(({label}) => label), labels, option.name);
        const group = table.groups.find(({id}) => id === option.group);
        assert.ok(found.every(({legend}) => legend === group.legend), option.name);
        // What it needs chosen first: then it is shown, and chosen or not.
        const needed = option.needs && support.optionNamed(table, option.needs);
        if (needed) {
            await choose(page, needed, false);
            assert.ok((await controls(page, option)).every(({visible}) => !visible), `${option.name} shown alone`);
            await choose(page, needed, true);
        }
        assert.ok((await controls(page, option)).every(({visible}) => visible), option.name);
        const wanted = [await choose(page, option, true)].flat();
        const chosen = await chosenArguments(page);
        for (const argument of wanted)
            assert.ok(chosen.includes(argument), `${argument} not in ${chosen.join(' ')}`);
        await choose(page, option, false);
        const left = await chosenArguments(page);
        assert.ok(wanted.every((argument) => !left.includes(argument)), `${option.name} still in ${left.join(' ')}`);
    }
    assert.deepEqual(errors, []);
    await context.close();
});
