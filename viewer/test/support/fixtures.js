// The browser tests' fixtures: a server for the page and the demo's meshes, and a check that
// fails every test on anything the page writes to the console as an error.
import { test as base, expect } from '@playwright/test';
import { startSite } from './site.js';

export const test = base.extend({
  site: [
    async ({}, use) => {
      const site = await startSite();
      await use(site);
      await site.close();
    },
    { scope: 'worker' },
  ],
  consoleErrors: [
    async ({ page }, use) => {
      const errors = [];
      const missing = [];
      page.on('console', (m) => {
        if (m.type() !== 'error') return;
        errors.push(m.text());
        missing.push(/status of 404/.test(m.text()) ? m.location().url : null);
      });
      page.on('pageerror', (e) => {
        errors.push(String(e));
        missing.push(null);
      });
      await use(errors);
      // A texture looked for in vain is logged by the browser as a failed request; the page
      // says so itself.
      const lookedFor = new Set(await page.evaluate(() => window.tessaryViewer?.texturesLookedFor ?? []).catch(() => []));
      const kept = errors.filter((e, i) => !(errors.length === missing.length && missing[i] && lookedFor.has(missing[i])));
      expect(kept).toEqual([]);
    },
    { auto: true },
  ],
});
export { expect };
