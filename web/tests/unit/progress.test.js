import { describe, expect, it } from 'vitest';
import { progressLabel, readProgress } from '../../src/update/progress.js';

describe('update progress', () => {
  it.each([
    [[300, 600], 'updating… 50%'],
    [[599, 600], 'updating… 99%'],
    [[600, 600], 'updating… 100%'],
    [[700, 600], 'updating… 100%'],
    [[65536, null], 'updating…'],
    [[100, 0], 'updating…'],
    [[0, 600], 'updating… 0%'],
    [[1, 1], 'restarting…'],
  ])('%j reads as %s', (payload, label) => {
    expect(progressLabel(readProgress(payload))).toBe(label);
  });

  it.each([
    [null], ['50%'], [[1]], [[1, 2, 3]], [['1', 2]], [[-1, 2]], [[1, '2']], [[Number.NaN, 2]], [{ 0: 1, 1: 2 }],
  ])('refuses %j', (payload) => {
    expect(readProgress(payload)).toBeNull();
  });
});
