"""Synthesises the game's sound effects as canonical WAV files (44-byte
header, PCM 16-bit, mono, 22050 Hz). Every sound is normalised to a peak
of -1.5 dBFS; one-shot sounds fade in and out over a few milliseconds, and
the looping ones are built periodic and start on a zero crossing.

usage: sounds.py <resource folder>
"""

import struct

import numpy as np

from common import SOUNDS, out_path, resource_root, rng

RATE = 22050
PEAK = 10 ** (-1.5 / 20)


def t_axis(seconds):
    return np.arange(int(seconds * RATE)) / RATE


def env(t, attack, decay):
    """Fast attack, exponential decay."""
    a = np.clip(t / max(attack, 1e-4), 0, 1)
    return a * np.exp(-np.maximum(t - attack, 0) / decay)


def tone(freq, t, phase=0.0):
    return np.sin(2 * np.pi * freq * t + phase)


def sweep(f0, f1, t):
    """Sine whose frequency glides from f0 to f1 over t."""
    freq = np.linspace(f0, f1, len(t))
    return np.sin(2 * np.pi * np.cumsum(freq) / RATE)


def noise(seconds, seed):
    return rng(seed).standard_normal(int(seconds * RATE))


def lowpass(x, cutoff):
    """Zero-phase brick-wall low pass through the spectrum (the result wraps)."""
    spectrum = np.fft.rfft(x)
    freqs = np.fft.rfftfreq(len(x), 1 / RATE)
    spectrum[freqs > cutoff] = 0
    return np.fft.irfft(spectrum, len(x))


def bandpass(x, lo, hi):
    spectrum = np.fft.rfft(x)
    freqs = np.fft.rfftfreq(len(x), 1 / RATE)
    spectrum[(freqs < lo) | (freqs > hi)] = 0
    return np.fft.irfft(spectrum, len(x))


def bell(freq, t, decay):
    """Struck metal: a few inharmonic partials, each dying at its own rate."""
    out = np.zeros_like(t)
    for ratio, gain, d in ((1.0, 1.0, 1.0), (2.76, 0.5, 0.6), (5.4, 0.25, 0.35), (8.93, 0.12, 0.2)):
        out += gain * tone(freq * ratio, t) * np.exp(-t / (decay * d))
    return out * np.clip(t / 0.002, 0, 1)


def place(total, pieces):
    """Mixes (start seconds, signal) pieces into one track of total seconds."""
    out = np.zeros(int(total * RATE))
    for start, sig in pieces:
        i = int(start * RATE)
        n = min(len(sig), len(out) - i)
        out[i : i + n] += sig[:n]
    return out


def finish_one_shot(x):
    fade = int(0.004 * RATE)
    x = x.copy()
    x[:fade] *= np.linspace(0, 1, fade)
    x[-fade * 3 :] *= np.linspace(1, 0, fade * 3)
    return x


def finish_loop(x):
    """Rotates a periodic signal to start at its quietest upward zero crossing,
    so the loop point joins without a click."""
    crossings = np.where((x[:-1] <= 0) & (x[1:] > 0))[0]
    if len(crossings):
        best = crossings[np.argmin(np.abs(x[crossings]) + np.abs(x[crossings + 1]))]
        x = np.roll(x, -(best + 1))
    return x


def write_wav(path, x):
    x = x / max(np.max(np.abs(x)), 1e-9) * PEAK
    pcm = np.clip(np.rint(x * 32767), -32767, 32767).astype("<i2").tobytes()
    header = struct.pack(
        "<4sI4s4sIHHIIHH4sI",
        b"RIFF",
        36 + len(pcm),
        b"WAVE",
        b"fmt ",
        16,
        1,
        1,
        RATE,
        RATE * 2,
        2,
        16,
        b"data",
        len(pcm),
    )
    with open(path, "wb") as f:
        f.write(header + pcm)


def click():
    t = t_axis(0.12)
    body = bandpass(noise(0.12, 1), 1500, 6000) * env(t, 0.001, 0.01)
    knock = tone(900, t) * env(t, 0.001, 0.02)
    return place(0.12, [(0, 0.6 * body + knock)]) + place(0.12, [(0.045, 0.5 * knock[:1500])])


def target():
    t = t_axis(0.45)
    notes = [(0.0, 880), (0.08, 1318.5)]
    return place(0.45, [(s, (tone(f, t) + 0.3 * tone(2 * f, t)) * env(t, 0.004, 0.12)) for s, f in notes])


def lap_passed():
    t = t_axis(0.5)
    return place(0.6, [(0, bell(1568, t, 0.25)), (0.1, bell(2093, t, 0.25))])


def best_lap():
    t = t_axis(0.3)
    notes = [523.3, 659.3, 784.0, 1046.5]
    pieces = [(i * 0.11, (tone(f, t) + 0.4 * np.sign(tone(f, t)) * 0.3) * env(t, 0.005, 0.12)) for i, f in enumerate(notes)]
    t2 = t_axis(0.7)
    pieces.append((0.44, (tone(1046.5, t2) + 0.5 * tone(1318.5, t2) + 0.5 * tone(1568, t2)) * env(t2, 0.01, 0.25)))
    return place(1.2, pieces)


def car_ready():
    t = t_axis(0.18)
    beep = tone(660, t) * np.clip(t / 0.005, 0, 1) * np.clip((0.18 - t) / 0.01, 0, 1)
    return place(0.7, [(0, beep), (0.3, beep)])


def car_start():
    t = t_axis(0.6)
    beep = tone(1320, t) * np.clip(t / 0.005, 0, 1) * np.clip((0.6 - t) / 0.05, 0, 1)
    rev = sweep(80, 220, t_axis(0.9)) * env(t_axis(0.9), 0.05, 0.5)
    return place(1.1, [(0, beep), (0.2, 0.7 * np.tanh(3 * rev))])


def car_brake():
    t = t_axis(0.8)
    squeal = sweep(2400, 1800, t) * (0.6 + 0.4 * tone(23, t)) * env(t, 0.02, 0.35)
    hiss = bandpass(noise(0.8, 3), 2000, 8000) * env(t, 0.01, 0.3)
    return 0.7 * squeal + 0.2 * hiss


def car_crash():
    t = t_axis(1.0)
    boom = lowpass(noise(1.0, 4), 400) * env(t, 0.002, 0.15)
    clatter = bandpass(noise(1.0, 5), 1500, 7000) * env(t, 0.001, 0.25)
    bits = place(1.0, [(0.12 + 0.09 * i, bell(700 + 230 * i, t_axis(0.3), 0.05)) for i in range(5)])
    return boom * 4 + clatter + 0.4 * bits


def car_chase():
    t = t_axis(1.2)
    siren = sweep(700, 1000, t_axis(0.6))
    siren = np.concatenate([siren, siren[::-1]])
    return siren * np.clip(t / 0.02, 0, 1)


def time_up():
    t = t_axis(0.5)
    buzz = np.sign(tone(220, t)) * 0.5 + tone(440, t) * 0.5
    buzz = lowpass(buzz, 3000) * np.clip(t / 0.01, 0, 1) * np.clip((0.5 - t) / 0.05, 0, 1)
    return place(1.3, [(0, buzz), (0.7, buzz)])


def ball_kick():
    t = t_axis(0.25)
    thump = sweep(180, 60, t) * env(t, 0.001, 0.05)
    slap = bandpass(noise(0.25, 6), 800, 4000) * env(t, 0.0005, 0.015)
    return thump + 0.5 * slap


def goal():
    t = t_axis(2.0)
    crowd = bandpass(noise(2.0, 7), 300, 3000) * (0.4 + 0.6 * np.clip(t / 0.3, 0, 1)) * np.clip((2.0 - t) / 0.6, 0, 1)
    fanfare = place(2.0, [(0.1 + 0.15 * i, tone(f, t_axis(0.5)) * env(t_axis(0.5), 0.01, 0.3)) for i, f in enumerate((523.3, 659.3, 784.0, 1046.5))])
    return 0.5 * crowd + fanfare


def whistle(length, seed):
    t = t_axis(length)
    trill = 0.5 + 0.5 * np.sign(tone(28, t))
    pea = tone(2900, t + 0.0004 * tone(28, t)) * (0.6 + 0.4 * trill)
    breath = bandpass(noise(length, seed), 2500, 4000) * 0.15
    shape = np.clip(t / 0.02, 0, 1) * np.clip((length - t) / 0.04, 0, 1)
    return (pea + breath) * shape


def whistle_final():
    return place(1.8, [(0, whistle(0.3, 8)), (0.45, whistle(0.3, 9)), (0.9, whistle(0.8, 10))])


def dash():
    t = t_axis(0.4)
    whoosh = bandpass(noise(0.4, 11), 500, 5000) * np.sin(np.pi * t / 0.4) ** 2
    return whoosh + 0.2 * sweep(300, 900, t) * np.sin(np.pi * t / 0.4) ** 2


def gong(freq, seconds):
    t = t_axis(seconds)
    return bell(freq, t, seconds * 0.35) + 0.3 * bell(freq * 1.5, t, seconds * 0.2)


def train_rumble():
    """Two seconds of wheels on rail joints; periodic so it loops seamlessly."""
    seconds = 2.0
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    rumble = lowpass(noise(seconds, 12), 180) * 1.5
    beat = np.zeros(n)
    for start in (0.0, 0.18, 1.0, 1.18):
        idx = (np.arange(int(0.12 * RATE)) + int(start * RATE)) % n
        tt = np.arange(len(idx)) / RATE
        beat[idx] += (lowpass(noise(0.12, int(start * 100) + 13), 900) * 2 + tone(95, tt)) * env(tt, 0.002, 0.03)
    chuff = bandpass(noise(seconds, 14), 400, 2500) * (0.5 + 0.5 * np.cos(2 * np.pi * 4 * t)) ** 3 * 0.6
    return rumble + beat + chuff


def crossing_bell():
    """A bell struck twice a second; one second long, periodic so it loops."""
    seconds = 1.0
    n = int(seconds * RATE)
    out = np.zeros(n)
    strike = bell(1380, np.arange(n) / RATE, 0.12)
    for start in (0.0, 0.5):
        idx = (np.arange(n) + int(start * RATE)) % n
        out[idx] += strike
    return out


ONE_SHOT = {
    "shift_se_00.wav": click,
    "target_se.wav": target,
    "lap_counter_passed.wav": lap_passed,
    "lap_counter_besLapTtime.wav": best_lap,
    "car_ready.wav": car_ready,
    "car_start.wav": car_start,
    "car_braek.wav": car_brake,
    "car_crash.wav": car_crash,
    "car_chase.wav": car_chase,
    "timeup_SE.wav": time_up,
    "soccer_ball_01.wav": ball_kick,
    "football_goal_se_00.wav": goal,
    "football_whistle.wav": lambda: whistle(0.6, 15),
    "football_whistle_2.wav": whistle_final,
    "football_dash_00.wav": dash,
    "gong_se_01.wav": lambda: gong(196, 2.5),
    "gong_se_02.wav": lambda: gong(146.8, 3.0),
}

LOOPS = {
    "train_se_00.wav": train_rumble,
    "track_crossing.wav": crossing_bell,
}


def main():
    root = resource_root()
    for name, make in ONE_SHOT.items():
        write_wav(out_path(root, SOUNDS, name), finish_one_shot(make()))
    for name, make in LOOPS.items():
        write_wav(out_path(root, SOUNDS, name), finish_loop(make()))


if __name__ == "__main__":
    main()
