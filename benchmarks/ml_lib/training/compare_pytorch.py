#!/usr/bin/python3
"""Times one training step of the standard capture network in PyTorch on the CPU beside ours.

Same network (two arrays of ten dilated layers, 16 and 8 channels, kernel 3), same batch (16), same segment
(8192 output samples), mean squared error and Adam, at 1 thread, 4 and every core. Ours comes from
ml_training_bench in the same run; the ratio printed is our step time / PyTorch's at equal threads.

Benchmark only: needs torch (Debian's python3-torch); the build and the tests never do.
Usage: compare_pytorch.py <path to ml_training_bench> [repetitions]
"""

import json
import os
import statistics
import subprocess
import sys
import time

try:
    import torch
except ImportError:
    print("torch is not importable: no PyTorch comparison")
    sys.exit(0)

DILATIONS = [1, 2, 4, 8, 16, 32, 64, 128, 256, 512]
KERNEL = 3
BATCH = 16
SEGMENT = 8192


class Layer(torch.nn.Module):
    def __init__(self, condition, channels, dilation, feeds_stream):
        super().__init__()
        self.dilation = dilation
        self.conv = torch.nn.Conv1d(channels, channels, KERNEL, dilation=dilation)
        self.input_mixer = torch.nn.Conv1d(condition, channels, 1, bias=False)
        # The last layer's residual output is read by nothing; the engine's graph leaves it out too.
        self.one_by_one = torch.nn.Conv1d(channels, channels, 1) if feeds_stream else None

    def forward(self, condition, x):
        n = x.shape[2] - (KERNEL - 1) * self.dilation
        z = torch.tanh(self.conv(x) + self.input_mixer(condition[:, :, -n:]))
        x = x[:, :, -n:] + self.one_by_one(z) if self.one_by_one is not None else None
        return z, x


class Array(torch.nn.Module):
    def __init__(self, inputs, condition, channels, head, head_bias, last):
        super().__init__()
        self.rechannel = torch.nn.Conv1d(inputs, channels, 1, bias=False)
        self.layers = torch.nn.ModuleList(
            Layer(condition, channels, d, not (last and i == len(DILATIONS) - 1)) for i, d in enumerate(DILATIONS))
        self.head_rechannel = torch.nn.Conv1d(channels, head, 1, bias=head_bias)
        self.field = 1 + sum(d * (KERNEL - 1) for d in DILATIONS)

    def forward(self, x, condition, head):
        out_len = x.shape[2] - (self.field - 1)
        x = self.rechannel(x)
        for layer in self.layers:
            z, x = layer(condition, x)
            head = z if head is None else head[:, :, -out_len:] + z[:, :, -out_len:]
        return self.head_rechannel(head), x


class Network(torch.nn.Module):
    def __init__(self):
        super().__init__()
        self.arrays = torch.nn.ModuleList([Array(2, 2, 16, 8, False, False), Array(16, 2, 8, 1, True, True)])
        self.field = 1 + sum(a.field - 1 for a in self.arrays)

    def forward(self, x):
        condition, head = x, None
        for array in self.arrays:
            head, x = array(x, condition, head)
        return head * 0.02


def torch_step_seconds(threads, repetitions):
    torch.set_num_threads(threads)
    torch.manual_seed(7)
    net = Network()
    optimiser = torch.optim.Adam(net.parameters(), lr=0.004)
    x = torch.rand(BATCH, 2, SEGMENT + net.field - 1) - 0.5
    target = torch.rand(BATCH, 1, SEGMENT) - 0.5

    def step():
        optimiser.zero_grad(set_to_none=False)
        loss = torch.nn.functional.mse_loss(net(x), target)
        loss.backward()
        optimiser.step()

    for _ in range(2):
        step()
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        step()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def our_step_seconds(bench, threads, repetitions):
    out = subprocess.run([bench, f"--benchmark_filter=trainingStep/threads:{threads}/",
                          f"--benchmark_repetitions={repetitions}", "--benchmark_min_time=0.001",
                          "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
    return statistics.median(b["real_time"] for b in runs) / 1000.0


def main():
    bench = sys.argv[1]
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    torch.set_num_interop_threads(1)
    print(f"torch {torch.__version__}; load average before: {os.getloadavg()}")
    # 1 thread, the engine's own 4, and every core.
    for threads in sorted({1, 4, os.cpu_count()}):
        ours = our_step_seconds(bench, threads, repetitions)
        theirs = torch_step_seconds(threads, repetitions)
        print(f"threads {threads}: ours {ours * 1000:.0f} ms, PyTorch {theirs * 1000:.0f} ms, "
              f"ours / PyTorch = {ours / theirs:.2f}")
    print(f"load average after: {os.getloadavg()}")


if __name__ == "__main__":
    main()
