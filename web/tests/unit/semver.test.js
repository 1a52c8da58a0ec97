import { describe, expect, it } from 'vitest';
import { isNewer, parseVersion } from '../../src/update/semver.js';

describe('isNewer', () => {
  it.each([
    ['0.3.0', '0.2.9', true],
    ['0.2.10', '0.2.9', true],     // numeric, not text, order
    ['1.0.0', '0.99.99', true],
    ['0.2.9', '0.2.9', false],
    ['0.2.8', '0.2.9', false],
    ['0.3.0-beta.1', '0.2.9', true],
    ['0.2.9-rc.1', '0.2.9', false], // a pre-release ranks below its release
    ['0.2.9', '0.2.9-rc.1', true],
    ['1.0.0-rc.2', '1.0.0-rc.10', false],
    ['1.0.0-rc.a', '1.0.0-rc.9', true], // text identifiers rank above numbers
    ['1.0.0-alpha.1', '1.0.0-alpha', true],
    ['0.2.9+build.7', '0.2.9', false],  // build metadata does not count
    ['v0.3.0', '0.2.9', false],
    ['0.3', '0.2.9', false],
    ['01.0.0', '0.2.9', false],
    ['', '0.2.9', false],
    [null, '0.2.9', false],
    ['99999999999999999999.0.0', '0.2.9', false],
  ])('%s newer than %s: %s', (candidate, current, newer) => {
    expect(isNewer(candidate, current)).toBe(newer);
  });

  it('reads the parts of a version', () => {
    expect(parseVersion('1.2.3-rc.1+abc')).toEqual({ core: [1, 2, 3], pre: ['rc', '1'] });
  });
});
