'use strict';
// A one-line progress bar on standard error, drawn only when standard error is a terminal.

const clock = (seconds) => {
  if (!Number.isFinite(seconds)) return '--:--';
  const s = Math.max(0, Math.round(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const two = (v) => String(v).padStart(2, '0');
  return h > 0 ? `${h}:${two(m)}:${two(s % 60)}` : `${m}:${two(s % 60)}`;
};

class Progress {
  // `label`: the stage shown before the bar; `total`: layers to do; `stream`: where to draw.
  constructor(label, total, stream = process.stderr) {
    this.label = label;
    this.total = total;
    this.stream = stream;
    this.enabled = Boolean(stream.isTTY);
    this.start = process.hrtime.bigint();
    this.lastDraw = 0;
    this.done = 0;
  }

  elapsed() {
    return Number(process.hrtime.bigint() - this.start) / 1e9;
  }

  // The bar's text for `done` layers after `seconds`.
  text(done, seconds) {
    const width = 24;
    const fraction = this.total > 0 ? Math.min(1, done / this.total) : 1;
    const filled = Math.round(fraction * width);
    const rate = seconds > 0 ? done / seconds : 0;
    const left = rate > 0 ? (this.total - done) / rate : Infinity;
    return `${this.label.padEnd(16)} [${'#'.repeat(filled)}${'.'.repeat(width - filled)}] `
      + `${done}/${this.total} layers  ${rate.toFixed(1)} layers/s  ${clock(left)} left`;
  }

  // Records `done` layers finished; redraws at most ten times a second.
  update(done) {
    this.done = done;
    if (!this.enabled) return;
    const now = Date.now();
    if (now - this.lastDraw < 100 && done < this.total) return;
    this.lastDraw = now;
    this.stream.write(`\r${this.text(done, this.elapsed())}\x1b[K`);
  }

  // Draws the final state and ends the line.
  finish() {
    if (!this.enabled) return;
    this.stream.write(`\r${this.text(this.done, this.elapsed())}\x1b[K\n`);
  }
}

module.exports = { Progress, clock };
