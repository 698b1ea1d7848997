#!/usr/bin/python3
"""Trains a capture's network in PyTorch on the material our capture trained on: the peer of kestrune_capture_bench.

Reads <folder>/meta.json and the aligned pairs the bench wrote there (training_input.f32, channel after channel,
and training_target.f32), and writes <folder>/peer.json: the trained network as a captured-model document, the
wall time of its epochs and where that time went (gathering the batches, the steps, the per-epoch document).

The same training as ours:
- the network of the start document's "config": arrays of dilated causal convolutions with tanh, each layer's
  input mixer of the condition (the network's input), a residual stream through 1x1 convolutions, a summed head
  trimmed to the array's output length, the head's 1x1 convolution and the constant head scale;
- the start document's weights (ours, drawn before our training), in the document's order;
- segments of 8192 samples tiling the training material, each with the receptive field's history before it (zeros
  before the start), the last one padded with zeros; 16 shuffled segments per step, the segments beyond the last
  full batch left out of the epoch;
- the mean squared error over every output sample of the batch; Adam (0.9, 0.999, 1e-8) at 0.004 x 0.993^epoch;
- the epochs and the CPU threads of the bench's run; the loss smoothed over an epoch as ours is.

Benchmark only: needs torch (Debian's python3-torch). Usage: capture_peer.py <folder>
"""

import json
import os
import sys
import time

import numpy

try:
    import torch
except ImportError:
    print("torch is not importable: no PyTorch peer")
    sys.exit(1)


class Layer(torch.nn.Module):
    def __init__(self, condition, channels, kernel, dilation):
        super().__init__()
        self.kernel = kernel
        self.dilation = dilation
        self.conv = torch.nn.Conv1d(channels, channels, kernel, dilation=dilation)
        self.input_mixer = torch.nn.Conv1d(condition, channels, 1, bias=False)
        self.one_by_one = torch.nn.Conv1d(channels, channels, 1)

    def forward(self, condition, x, feeds_stream):
        n = x.shape[2] - (self.kernel - 1) * self.dilation
        z = torch.tanh(self.conv(x) + self.input_mixer(condition[:, :, -n:]))
        # The last layer's residual output is read by nothing; our engine's graph leaves it out too.
        return z, (x[:, :, -n:] + self.one_by_one(z)) if feeds_stream else None


class Array(torch.nn.Module):
    def __init__(self, layout):
        super().__init__()
        self.kernel = layout["kernel_size"]
        self.dilations = layout["dilations"]
        self.head_bias = layout["head_bias"]
        self.rechannel = torch.nn.Conv1d(layout["input_size"], layout["channels"], 1, bias=False)
        self.layers = torch.nn.ModuleList(
            Layer(layout["condition_size"], layout["channels"], self.kernel, d) for d in self.dilations)
        self.head_rechannel = torch.nn.Conv1d(layout["channels"], layout["head_size"], 1, bias=self.head_bias)
        self.field = 1 + sum(d * (self.kernel - 1) for d in self.dilations)

    def forward(self, x, condition, head, last):
        out_len = x.shape[2] - (self.field - 1)
        x = self.rechannel(x)
        for i, layer in enumerate(self.layers):
            z, x = layer(condition, x, not (last and i == len(self.layers) - 1))
            head = z if head is None else head[:, :, -out_len:] + z[:, :, -out_len:]
        return self.head_rechannel(head), x

    def tensors(self):
        """The array's tensors in the captured-model document's order."""
        listed = [self.rechannel.weight]
        for layer in self.layers:
            listed += [layer.conv.weight, layer.conv.bias, layer.input_mixer.weight, layer.one_by_one.weight,
                       layer.one_by_one.bias]
        listed.append(self.head_rechannel.weight)
        if self.head_bias:
            listed.append(self.head_rechannel.bias)
        return listed


class Network(torch.nn.Module):
    def __init__(self, config):
        super().__init__()
        if config.get("pre_ir_size", 0) or config.get("post_ir_size", 0):
            raise ValueError("the peer trains networks without filters")
        self.arrays = torch.nn.ModuleList(Array(layout) for layout in config["layers"])
        self.field = 1 + sum(a.field - 1 for a in self.arrays)
        self.head_scale = float(config["head_scale"])

    def forward(self, x):
        condition, head = x, None
        for i, array in enumerate(self.arrays):
            head, x = array(x, condition, head, i == len(self.arrays) - 1)
        return head * self.head_scale

    def tensors(self):
        return [t for array in self.arrays for t in array.tensors()]

    def load_document_weights(self, weights):
        position = 0
        with torch.no_grad():
            for tensor in self.tensors():
                count = tensor.numel()
                tensor.copy_(torch.tensor(weights[position:position + count], dtype=torch.float32)
                             .reshape(tensor.shape))
                position += count
        self.head_scale = float(weights[position])

    def document_weights(self):
        values = [v for t in self.tensors() for v in t.detach().flatten().tolist()]
        return values + [self.head_scale]


def main():
    folder = sys.argv[1]
    with open(os.path.join(folder, "meta.json")) as f:
        meta = json.load(f)
    threads = int(meta["threads"])
    torch.set_num_threads(threads)
    torch.set_num_interop_threads(1)
    torch.manual_seed(1)

    channels = int(meta["channels"])
    n = int(meta["training_samples"])
    segment = int(meta["segment"])
    batch = int(meta["batch"])
    epochs = int(meta["epochs"])
    start = meta["start"]

    x = torch.from_numpy(numpy.fromfile(os.path.join(folder, "training_input.f32"), dtype=numpy.float32)
                         .reshape(channels, n).copy())
    y = torch.from_numpy(numpy.fromfile(os.path.join(folder, "training_target.f32"), dtype=numpy.float32)
                         .reshape(1, n).copy())

    net = Network(start["config"])
    net.load_document_weights(start["weights"])
    history = net.field - 1
    segments = (n + segment - 1) // segment
    batches = segments // batch
    # History before the material, zeros after it up to the last segment's end.
    padded = torch.nn.functional.pad(x, (history, segments * segment - n))
    targets = torch.nn.functional.pad(y, (0, segments * segment - n))

    optimiser = torch.optim.Adam([p for p in net.parameters()], lr=0.004, betas=(0.9, 0.999), eps=1e-8)
    timings = {"filling": 0.0, "computing": 0.0, "document": 0.0}
    running = 0.0
    smoothing = (batches - 1) / batches if batches > 0 else 0.0
    print(f"PyTorch {torch.__version__}, {threads} threads: {n} samples, {segments} segments, {batches} batches "
          f"per epoch, receptive field {net.field}, load {os.getloadavg()}", flush=True)

    started = time.perf_counter()
    for epoch in range(epochs):
        for group in optimiser.param_groups:
            group["lr"] = 0.004 * 0.993 ** epoch
        order = torch.randperm(segments).tolist()
        for b in range(batches):
            t0 = time.perf_counter()
            chosen = order[b * batch:(b + 1) * batch]
            inputs = torch.stack([padded[:, g * segment:g * segment + segment + history] for g in chosen])
            wanted = torch.stack([targets[:, g * segment:(g + 1) * segment] for g in chosen])
            t1 = time.perf_counter()
            optimiser.zero_grad(set_to_none=False)
            loss = torch.nn.functional.mse_loss(net(inputs), wanted)
            loss.backward()
            optimiser.step()
            value = loss.item()
            t2 = time.perf_counter()
            running = running * smoothing + value / batches
            timings["filling"] += t1 - t0
            timings["computing"] += t2 - t1
        t3 = time.perf_counter()
        document = dict(start)
        document["weights"] = net.document_weights()
        document["validation_loss"] = running
        document["epochs"] = epoch + 1
        json.dumps(document, separators=(",", ":"))
        timings["document"] += time.perf_counter() - t3
        print(f"epoch {epoch + 1}: loss {running:.6f}, {time.perf_counter() - started:.1f} s", flush=True)
    epoch_seconds = time.perf_counter() - started

    model = {"version": "0.5.0", "architecture": "WaveNet", "config": start["config"],
             "weights": net.document_weights(), "samplerate": meta["samplerate"]}
    with open(os.path.join(folder, "peer.json"), "w") as f:
        json.dump({"model": model, "epoch_seconds": epoch_seconds, "epochs": epochs, "final_loss": running,
                   "timings": timings, "threads": threads, "torch": torch.__version__,
                   "load_after": os.getloadavg()}, f)


if __name__ == "__main__":
    main()
