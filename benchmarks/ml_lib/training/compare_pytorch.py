#!/usr/bin/python3
"""Times one training step of the standard capture network in PyTorch on the CPU beside ours.

Same network (two arrays of ten dilated layers, 16 and 8 channels, kernel 3), same batch (16), same segment
(8192 output samples), mean squared error and Adam, at 1 thread, 4 and every core. Ours comes from
ml_training_bench in the same run; the ratio printed is our step time / PyTorch's at equal threads.

It also times one epoch of the training job (ml_training_bench's trainingEpoch: two batches of 16 shuffled
segments of random material with their history, the Adam steps, the captured-model document as text) beside the
same epoch in PyTorch (segments gathered the same way, the document's values listed and dumped as JSON) at the
engine's 4 threads.

Benchmark only: needs torch (Debian's python3-torch); the build and the tests never do.
Usage: compare_pytorch.py <path to ml_training_bench> [repetitions] [--epoch-only]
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


EPOCH_SAMPLES = 2 * BATCH * SEGMENT
EPOCH_THREADS = 4


def torch_epoch_seconds(repetitions):
    torch.set_num_threads(EPOCH_THREADS)
    torch.manual_seed(7)
    net = Network()
    history = net.field - 1
    optimiser = torch.optim.Adam(net.parameters(), lr=0.004)
    x = torch.rand(2, EPOCH_SAMPLES) - 0.5
    y = torch.tanh(3.0 * x[:1])
    padded = torch.nn.functional.pad(x, (history, 0))
    segments = EPOCH_SAMPLES // SEGMENT

    def epoch(number):
        for group in optimiser.param_groups:
            group["lr"] = 0.004 * 0.993 ** number
        order = torch.randperm(segments).tolist()
        running = 0.0
        for b in range(segments // BATCH):
            chosen = order[b * BATCH:(b + 1) * BATCH]
            inputs = torch.stack([padded[:, g * SEGMENT:g * SEGMENT + SEGMENT + history] for g in chosen])
            targets = torch.stack([y[:, g * SEGMENT:(g + 1) * SEGMENT] for g in chosen])
            optimiser.zero_grad(set_to_none=False)
            loss = torch.nn.functional.mse_loss(net(inputs), targets)
            loss.backward()
            optimiser.step()
            running += loss.item()
        weights = [v for p in net.parameters() for v in p.detach().flatten().tolist()]
        return len(json.dumps({"weights": weights, "validation_loss": running}, separators=(",", ":")))

    epoch(0)
    times = []
    for number in range(1, repetitions + 1):
        start = time.perf_counter()
        epoch(number)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def our_epoch_seconds(bench, repetitions):
    out = subprocess.run([bench, "--benchmark_filter=trainingEpoch", f"--benchmark_repetitions={repetitions}",
                          "--benchmark_min_time=0.001", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
    return statistics.median(b["real_time"] for b in runs) / 1000.0


def main():
    arguments = [a for a in sys.argv[1:] if a != "--epoch-only"]
    epoch_only = len(arguments) != len(sys.argv) - 1
    bench = arguments[0]
    repetitions = int(arguments[1]) if len(arguments) > 1 else 5
    torch.set_num_interop_threads(1)
    print(f"torch {torch.__version__}; load average before: {os.getloadavg()}")
    # 1 thread, the engine's own 4, and every core.
    for threads in [] if epoch_only else sorted({1, 4, os.cpu_count()}):
        ours = our_step_seconds(bench, threads, repetitions)
        theirs = torch_step_seconds(threads, repetitions)
        print(f"threads {threads}: ours {ours * 1000:.0f} ms, PyTorch {theirs * 1000:.0f} ms, "
              f"ours / PyTorch = {ours / theirs:.2f}")
    ours = our_epoch_seconds(bench, repetitions)
    theirs = torch_epoch_seconds(repetitions)
    print(f"epoch ({EPOCH_SAMPLES} samples, threads {EPOCH_THREADS}): ours {ours * 1000:.0f} ms, "
          f"PyTorch {theirs * 1000:.0f} ms, ours / PyTorch = {ours / theirs:.2f}")
    print(f"load average after: {os.getloadavg()}")


if __name__ == "__main__":
    main()
