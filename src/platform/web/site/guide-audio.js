// The program's sound in the browser: an AudioWorklet processor that plays the interleaved stereo
// blocks the page posts (the mixer's output of each frame, 48 kHz) one after another, silence
// when none is waiting, and tells the page what it played (sample frames, how many of them were
// not silent, the loudest sample), so that a test can measure that the narration was heard.
class GuideMix extends AudioWorkletProcessor {
  constructor() {
    super();
    this.blocks = [];
    this.offset = 0;
    this.queued = 0;
    this.played = 0;
    this.loud = 0;
    this.peak = 0;
    this.told = 0;
    this.port.onmessage = (e) => {
      this.blocks.push(e.data);
      this.queued += e.data.length / 2;
      // More than half a second behind: the oldest is dropped, so the sound keeps up with the app.
      while (this.queued > sampleRate / 2 && this.blocks.length > 1) {
        const b = this.blocks.shift();
        this.queued -= (b.length - this.offset) / 2;
        this.offset = 0;
      }
    };
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    for (let i = 0; i < left.length; i++) {
      let l = 0, r = 0;
      const b = this.blocks[0];
      if (b) {
        l = b[this.offset];
        r = b[this.offset + 1];
        this.offset += 2;
        this.queued--;
        if (this.offset >= b.length) {
          this.blocks.shift();
          this.offset = 0;
        }
      }
      left[i] = l;
      if (right) right[i] = r;
      const a = Math.max(Math.abs(l), Math.abs(r));
      if (a > 1e-4) this.loud++;
      if (a > this.peak) this.peak = a;
    }
    this.played += left.length;
    if (this.played - this.told >= sampleRate / 10) {
      this.told = this.played;
      this.port.postMessage({played: this.played, loud: this.loud, peak: this.peak, queued: this.queued});
    }
    return true;
  }
}

registerProcessor('guide-mix', GuideMix);
