import { launchOptions } from '../support/chromium.js';
import { expect, test } from '../support/fixtures.js';
import { openInViewer } from '../support/site.js';

const options = launchOptions();
test.use({ launchOptions: { ...options, args: [...options.args, '--disable-webgl'] } });

test('without WebGL the panel still describes the file and a message says why nothing is drawn', async ({ page, site }) => {
  await openInViewer(page, site, '/meshes/ship.xml');
  await expect(page.locator('#message')).toContainText('cannot draw with WebGL');
  await expect(page.locator('[data-field="faces"]')).toHaveText('3');
  await expect(page.locator('#problems li')).toHaveText(['valid, no problems']);
});
