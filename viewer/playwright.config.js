import { defineConfig } from '@playwright/test';
import { launchOptions } from './test/support/chromium.js';

export default defineConfig({
  testDir: 'test/browser',
  // The machine running this is usually shared; the tests are few and quick.
  workers: 2,
  reporter: process.env.CI ? 'line' : 'list',
  forbidOnly: true,
  outputDir: process.env.TESSARY_VIEWER_RESULTS ?? 'test-results',
  use: {
    browserName: 'chromium',
    launchOptions: launchOptions(),
    viewport: { width: 960, height: 640 },
  },
});
