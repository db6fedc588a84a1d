'use strict';
// Progress of a stage on standard error: a bar redrawn in place on a terminal, one line every few
// percent when standard error is a file or a pipe (a log), nothing when quiet.

const clock = (seconds) => {
  if (!Number.isFinite(seconds)) return '--:--';
  const s = Math.max(0, Math.round(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const two = (v) => String(v).padStart(2, '0');
  return h > 0 ? `${h}:${two(m)}:${two(s % 60)}` : `${m}:${two(s % 60)}`;
};

// How progress is shown on `stream`: 'bar' (a terminal that takes escape codes), 'plain-bar' (a
// terminal with TERM=dumb or NO_COLOR set: redrawn with a carriage return only), 'lines' (not a
// terminal) or 'none'.
function progressMode(stream, { quiet = false, env = process.env } = {}) {
  if (quiet) return 'none';
  if (!stream.isTTY) return 'lines';
  return env.TERM === 'dumb' || env.NO_COLOR !== undefined ? 'plain-bar' : 'bar';
}

// Percent between two progress lines when standard error is not a terminal.
const LINE_STEP = 5;

class Progress {
  // `label`: the stage shown before the bar; `total`: layers to do; `stream`: where to draw;
  // `mode`: as progressMode() gives (by default from the stream and the environment).
  constructor(label, total, stream = process.stderr, mode = progressMode(stream)) {
    this.label = label;
    this.total = total;
    this.stream = stream;
    this.mode = mode;
    this.start = process.hrtime.bigint();
    this.lastDraw = 0;
    this.lastWidth = 0;
    this.lastPercent = -1;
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

  // The line written every LINE_STEP percent when not on a terminal.
  line(done, percent) {
    return `${this.label}: ${String(percent).padStart(3)}% (${done}/${this.total} layers, ${this.elapsed().toFixed(1)} s)\n`;
  }

  draw(text, end = '') {
    if (this.mode === 'bar') {
      this.stream.write(`\r${text}\x1b[K${end}`);
    } else {
      // Without escape codes a shorter line is cleared with spaces.
      this.stream.write(`\r${text}${' '.repeat(Math.max(0, this.lastWidth - text.length))}${end}`);
      this.lastWidth = text.length;
    }
  }

  // Records `done` layers finished; redraws the bar at most ten times a second, or writes a line
  // when another LINE_STEP percent is done.
  update(done) {
    this.done = done;
    if (this.mode === 'none') return;
    if (this.mode === 'lines') {
      const percent = this.total > 0 ? Math.floor((100 * Math.min(done, this.total)) / this.total) : 100;
      const step = percent - (percent % LINE_STEP);
      if (step > this.lastPercent && step > 0) {
        this.lastPercent = step;
        this.stream.write(this.line(done, step));
      }
      return;
    }
    const now = Date.now();
    if (now - this.lastDraw < 100 && done < this.total) return;
    this.lastDraw = now;
    this.draw(this.text(done, this.elapsed()));
  }

  // Draws the final state and ends the line.
  finish() {
    if (this.mode === 'none' || this.mode === 'lines') return;
    this.draw(this.text(this.done, this.elapsed()), '\n');
  }
}

module.exports = { Progress, progressMode, clock };
