#!/usr/bin/python3
"""Times the capture's ten static-curve runs beside SciPy's differential_evolution on the same 31 points.

Same objective (the soft-knee curve against the measured step levels), same settings: best1bin, population 200
(popsize 50 × 4 parameters), 1000 generations with no convergence test (tol 0, atol 0), CR 0.7, F 0.8, a random
initial population, no polishing. Ours comes from tracing_bench's staticFit in the same run; the ratio printed is
ours / SciPy's.

Benchmark only: needs SciPy (Debian's python3-scipy); the build and the tests never do.
Usage: compare_scipy.py <path to tracing_bench>
"""

import json
import os
import subprocess
import sys
import tempfile
import time

try:
    import numpy as np
    from scipy.optimize import differential_evolution
except ImportError:
    print("scipy is not importable: no SciPy comparison")
    sys.exit(0)


def objective(v, x, y):
    t, a, k, m = (np.float32(e) for e in v)
    if np.float32(0.4999999) < a <= np.float32(0.5):
        a = np.float32(0.4999999)
    if np.float32(0.5) <= a < np.float32(0.5000001):
        a = np.float32(0.5000001)
    ratio = np.float32(1) / (np.float32(1) - (a + a))
    slope = np.float32(1) - np.float32(1) / ratio
    w = (-t) * k
    g = np.minimum(np.float32(0), (t - x) * slope)
    if w > 0.1:
        inside = (x > t - w / 2) & (x < t + w / 2)
        u = (x - t) + w * np.float32(0.5)
        g = np.where(inside, slope * ((u * (u * np.float32(-0.5))) / w), g)
    d = (x + g) + m - y
    return float(np.sum(d * d))


def main():
    bench = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        points = os.path.join(folder, "points.json")
        results = os.path.join(folder, "results.json")
        subprocess.run([bench, "--benchmark_filter=^staticFit/", "--benchmark_out=" + results,
                        "--benchmark_out_format=json"],
                       env=dict(os.environ, KESTRUNE_STATIC_POINTS=points), check=True, capture_output=True)
        ours = json.load(open(results))["benchmarks"][0]["real_time"] / 1000.0
        data = json.load(open(points))
    x = np.array(data["input"], dtype=np.float32)
    y = np.array(data["measured"], dtype=np.float32)
    bounds = [(-40, 0), (0, 1), (0.005, 1), (-18, 18)]
    start = time.perf_counter()
    best = None
    for run in range(10):
        r = differential_evolution(objective, bounds, args=(x, y), strategy="best1bin", maxiter=1000, popsize=50,
                                   tol=0, atol=0, mutation=0.8, recombination=0.7, init="random", polish=False,
                                   seed=run)
        best = r if best is None or r.fun < best.fun else best
    theirs = time.perf_counter() - start
    print(f"ten static runs: ours {ours:.3f} s, SciPy {theirs:.3f} s, ratio ours/SciPy {ours / theirs:.4f}")
    print(f"SciPy's best value {best.fun:.6g} at {best.x}")


if __name__ == "__main__":
    main()
