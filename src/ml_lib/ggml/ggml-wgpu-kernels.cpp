// The WGSL kernels of the WebGPU back end. Every shader module is the shared header (uniform record, bindings,
// index helpers) followed by one kernel; each storage binding is declared as scalars and as 4-vectors, and an
// entry point uses only one of the two.
#include "ggml-wgpu.h"

#include <string>
#include <vector>

namespace
{
// The position in this table is the kernel's index: the cases of kernelText and the index tests in
// ggml_wgpu_kernel_body rely on the same order, so an insertion in the middle must be carried
// through both. Each entry point in the WGSL text is named "kernel_" plus the string here.
const char* const kernelNames[GGML_WGPU_NUM_KERNELS] = {
    "silu",
    "conv_1d_small_kern",
    "conv_1d_small_kern_pf16",
    "conv_1d_small_kern_simpl",
    "conv_1d_small_kern_no_offsets",
    "conv_1d_small_kern_no_offset_small_dil",
    "conv_1d_small_kern_div_no_offs_pf16",
    "add_and_trim",
    "add_and_trim_pf16",
    "scale",
    "scale_pf16",
    "scale_inplace",
    "scale_inplace_pf16",
    "sub",
    "sub_pf16",
    "sqr",
    "sqr_pf16",
    "sum",
    "sum_pf16",
    "repeat",
    "repeat_pf16",
    "mul",
    "mul_pf16",
    "conv_1d_small_kern_back_filter",
    "conv_1d_small_kern_back_filter_pf16",
    "conv_1d_small_kern_back_input",
    "conv_1d_small_kern_back_input_pf16",
    "conv_1d_small_kern_back_input_large_dil",
    "acc",
    "acc_pf16",
    "add_and_tanh_back",
    "add_and_tanh_back_pf16",
    "add",
    "add_pf16",
    "conv_1d_small_kern_back_bias",
    "conv_1d_small_kern_back_bias_pf16",
    "special_adam_step",
    "special_adam_step_pf16",
    "special_adam_step_inplace",
    "conv_1d_small_kern_back_bias_stage1",
    "conv_1d_small_kern_back_bias_stage2",
    "conv_1d_small_kern_back_filter_stage1",
    "conv_1d_small_kern_back_filter_stage2",
    "conv_1d_small_kern_back_filter_nk1",
};

// `from` must not be empty, because an empty pattern matches at every position and the loop would
// never end.
std::string replaceAll (std::string text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that itself contains `from` is
    // not expanded again.
    for (size_t at = text.find (from); at != std::string::npos; at = text.find (from, at + to.size()))
        text.replace (at, from.size(), to);
    return text;
}

// Text repeated for sources 0-5, with N standing for the source number.
std::string perSource (const char* pattern)
{
    // Every capital N in the pattern is replaced, so a pattern must not use that letter for
    // anything else; "Nu" becomes the literal "0u", "1u" and so on.
    std::string text;
    for (int n = 0; n < 6; ++n)
        text += replaceAll (pattern, "N", std::to_string (n));
    return text;
}

std::string header()
{
    // The host's uniform record must match the WGSL layout byte for byte. One TensorDimensionParam
    // holds 36 bytes but is padded to 48 by its 16-byte alignment, so dst starts at byte 288,
    // params at 336, and the whole record is 384 bytes.
    std::string text = R"(
struct TensorDimensionParam {
    ne: vec4i,
    nb: vec4u,
    offset: u32,
};
struct TensorDimensionParams {
    src: array<TensorDimensionParam, 6>,
    dst: TensorDimensionParam,
    params: array<vec4i, 3>,
};
)";
    // The sources are writable because some kernels update them: the Adam steps store their
    // moments in src2 and src3, and the stage1 kernels leave partial sums in src5. WebGPU rejects
    // overlapping writable bindings in one dispatch, which is why the in-place kernels read dst
    // instead of binding the same data as src0.
    text += perSource ("@group(0) @binding(N) var<storage, read_write> srcN: array<f32>;\n"
                       "@group(0) @binding(N) var<storage, read_write> srcN_v4: array<vec4f>;\n");
    // Strides in nb count elements, not bytes, since they are used directly as array indices;
    // num_el_dst therefore includes row padding. The pf16 helpers keep two half floats in each
    // 32-bit word, so half 7 is the second half of dst[3]. set_dst_lin_pf16 reads, changes and
    // rewrites that word without atomics, so no two invocations may write halves of one word.
    // set_dst_pair avoids the read but needs an even index: an odd one silently rounds down to the
    // pair before.
    text += R"(
@group(0) @binding(6) var<storage, read_write> dst: array<f32>;
@group(0) @binding(6) var<storage, read_write> dst_v4: array<vec4f>;
@group(0) @binding(7) var<uniform> tensor_dimension_params: TensorDimensionParams;

fn calc_src_idx(x: u32, y: u32, z: u32, n: u32) -> u32 {
    return x + y * tensor_dimension_params.src[n].nb[1] + z * tensor_dimension_params.src[n].nb[2];
}
fn calc_dst_idx(x: u32, y: u32, z: u32) -> u32 {
    return x + y * tensor_dimension_params.dst.nb[1] + z * tensor_dimension_params.dst.nb[2];
}
fn get_dst(x: u32, y: u32, z: u32) -> f32 { return dst[calc_dst_idx(x, y, z)]; }
fn set_dst(x: u32, y: u32, z: u32, v: f32) { dst[calc_dst_idx(x, y, z)] = v; }
fn get_dst_lin(i: u32) -> f32 { return dst[i]; }
fn set_dst_lin(i: u32, v: f32) { dst[i] = v; }
fn num_el_dst() -> u32 {
    let d = tensor_dimension_params.dst;
    return (d.nb[1] / d.nb[0]) * u32(d.ne[1] * d.ne[2] * d.ne[3]);
}
fn get_dst_lin_pf16(i: u32) -> f32 { return unpack2x16float(bitcast<u32>(dst[i / 2u]))[i % 2u]; }
fn set_dst_lin_pf16(i: u32, v: f32) {
    var pair = unpack2x16float(bitcast<u32>(dst[i / 2u]));
    pair[i % 2u] = v;
    dst[i / 2u] = bitcast<f32>(pack2x16float(pair));
}
fn set_dst_pf16(x: u32, y: u32, z: u32, v: f32) { set_dst_lin_pf16(calc_dst_idx(x, y, z), v); }
// The pair word that holds half h (h even) of the destination, written whole.
fn set_dst_pair(h: u32, v: vec2f) { dst[h / 2u] = bitcast<f32>(pack2x16float(v)); }
fn get_dst_pair(h: u32) -> vec2f { return unpack2x16float(bitcast<u32>(dst[h / 2u])); }
fn unpack_word(w: f32) -> vec2f { return unpack2x16float(bitcast<u32>(w)); }
fn pack_word(v: vec2f) -> f32 { return bitcast<f32>(pack2x16float(v)); }
)";
    // The _pf16 getters fetch a single half at any index, while get_srcN_pair loads a whole word
    // and is only right for an even index. Kernels whose offsets can be odd must use the former.
    text += perSource (R"(
fn get_srcN(x: u32, y: u32, z: u32) -> f32 { return srcN[calc_src_idx(x, y, z, Nu)]; }
fn set_srcN(x: u32, y: u32, z: u32, v: f32) { srcN[calc_src_idx(x, y, z, Nu)] = v; }
fn get_srcN_lin(i: u32) -> f32 { return srcN[i]; }
fn set_srcN_lin(i: u32, v: f32) { srcN[i] = v; }
fn get_srcN_lin_pf16(i: u32) -> f32 { return unpack2x16float(bitcast<u32>(srcN[i / 2u]))[i % 2u]; }
fn get_srcN_pf16(x: u32, y: u32, z: u32) -> f32 { return get_srcN_lin_pf16(calc_src_idx(x, y, z, Nu)); }
fn get_srcN_pair(h: u32) -> vec2f { return unpack2x16float(bitcast<u32>(srcN[h / 2u])); }
)");
    // scaled divides with truncation: with a source extent of 2 and a destination extent of 6,
    // indices 0-2 read element 0 and 3-5 read element 1. conv_real_input_len gives 99 + 8 + 1 =
    // 108 for 100 outputs, stride 1, no padding, dilation 4 and 3 taps. The stride enters only
    // this length; the kernels advance one input sample per output, so they rely on a stride of 1.
    // workgroup_total adds in a fixed order because float addition depends on order, and must come
    // after a workgroupBarrier so that all partials are stored.
    text += R"(
fn p_ne(n: u32, k: u32) -> u32 { return u32(tensor_dimension_params.src[n].ne[k]); }
fn d_ne(k: u32) -> u32 { return u32(tensor_dimension_params.dst.ne[k]); }
// Index of source n that a destination index scales down to (broadcasts a source extent of 1).
fn scaled(t: u32, y: u32, z: u32, n: u32) -> vec3u {
    return vec3u(t * p_ne(n, 0u) / d_ne(0u), y * p_ne(n, 1u) / d_ne(1u), z * p_ne(n, 2u) / d_ne(2u));
}
fn param_f32(word: u32) -> f32 { return bitcast<f32>(tensor_dimension_params.params[word / 4u][word % 4u]); }
var<workgroup> workgroup_data: array<f32, 256>;
var<workgroup> workgroup_data_v4f: array<vec4f, 256>;
var<workgroup> workgroup_data_v2f: array<vec2f, 256>;
fn conv_d() -> u32 { return u32(tensor_dimension_params.params[0][2]); }
// The real input length of a forward convolution, from stride, padding, dilation and taps.
fn conv_real_input_len(t_out: u32, k_taps: u32) -> u32 {
    let s0 = u32(tensor_dimension_params.params[0][0]);
    let p0 = u32(tensor_dimension_params.params[0][1]);
    return s0 * (t_out - 1u) + conv_d() * (k_taps - 1u) + 1u - 2u * p0;
}
// Adds the 256 partials of the workgroup in index order (invocation 0 only).
fn workgroup_total() -> f32 {
    var total = 0.0;
    for (var l = 0u; l < 256u; l++) { total += workgroup_data[l]; }
    return total;
}
)";
    return text;
}

// Returns the entry point alone; it compiles only after ggml_wgpu_kernel_body has put the header
// and the needed helper text before it.
const char* kernelText (int index)
{
    switch (index)
    {
        // Works on flat indices with one invocation per workgroup and no bounds test, so the
        // dispatch size itself must equal the number of elements.
        case 0:
            return R"(
@compute @workgroup_size(1) fn kernel_silu(@builtin(global_invocation_id) gid: vec3u) {
    let x = src0[gid.x];
    dst[gid.x] = x / (1.0 + exp(-x));
})";
        // Both sources are aligned at their ends and lose their oldest samples: with lengths 10
        // and 8 and T = 8, output 0 adds src0[2] and src1[0]. Neither source may be shorter than
        // T, or the unsigned subtraction wraps.
        case 7:
            return R"(
@compute @workgroup_size(256) fn kernel_add_and_trim(@builtin(global_invocation_id) gid: vec3u) {
    let t = gid.x;
    let T = d_ne(0u);
    if (t >= T) { return; }
    set_dst(t, gid.y, gid.z, get_src0(t + p_ne(0u, 0u) - T, gid.y, gid.z) + get_src1(t + p_ne(1u, 0u) - T, gid.y, gid.z));
})";
        // Each invocation handles four floats, so the bound compares 4 * i with the element count.
        // Rows are ignored and padding is scaled as well, which requires source and destination to
        // have the same strides.
        case 9:
            return R"(
@compute @workgroup_size(256) fn kernel_scale(@builtin(global_invocation_id) gid: vec3u) {
    let i = gid.x;
    if (4u * i >= num_el_dst()) { return; }
    dst_v4[i] = src0_v4[i] * src1[0];
})";
        // Same as kernel 9, but dst is both input and output; src0 is not touched.
        case 11:
            return R"(
@compute @workgroup_size(256) fn kernel_scale_inplace(@builtin(global_invocation_id) gid: vec3u) {
    let i = gid.x;
    if (4u * i >= num_el_dst()) { return; }
    dst_v4[i] = dst_v4[i] * src1[0];
})";
        // Elements between the row length and the row stride are written as zero. With ne[0] = 5
        // and a stride of 8, indices 5, 6 and 7 of each row become 0, so leftovers in the padding
        // cannot reach later kernels that work on flat indices.
        case 13:
            return R"(
@compute @workgroup_size(256) fn kernel_sub(@builtin(global_invocation_id) gid: vec3u) {
    let i = gid.x;
    if (i >= num_el_dst()) { return; }
    let inside = (i % tensor_dimension_params.dst.nb[1]) < d_ne(0u);
    dst[i] = select(0.0, src0[i] - src1[i], inside);
})";
        // Runs over the padding too; zeros there stay zero.
        case 15:
            return R"(
@compute @workgroup_size(256) fn kernel_sqr(@builtin(global_invocation_id) gid: vec3u) {
    let i = gid.x;
    if (i >= num_el_dst()) { return; }
    dst[i] = src0[i] * src0[i];
})";
        // One workgroup reduces the whole tensor: invocation l takes elements l, l + 256, l + 512
        // and so on, so element 600 falls to invocation 88. It uses the local id, so a second
        // workgroup would only repeat the sum and write dst[0] again. Padding is skipped by
        // comparing the position in the row with ne[0].
        case 17:
            return R"(
@compute @workgroup_size(256) fn kernel_sum(@builtin(local_invocation_id) lid: vec3u) {
    let s = tensor_dimension_params.src[0];
    let r0 = s.nb[1] / s.nb[0];
    let n0 = r0 * u32(s.ne[1] * s.ne[2] * s.ne[3]);
    var partial = 0.0;
    for (var i = lid.x; i < n0; i += 256u) {
        if (i % r0 < u32(s.ne[0])) { partial += src0[i]; }
    }
    workgroup_data[lid.x] = partial;
    workgroupBarrier();
    if (lid.x == 0u) { dst[0] = workgroup_total(); }
})";
        // The first test keeps the write inside this row's stride; the second clears the row's
        // padding instead of leaving old data there.
        case 19:
            return R"(
@compute @workgroup_size(256) fn kernel_repeat(@builtin(global_invocation_id) gid: vec3u) {
    let t = gid.x;
    if (t >= tensor_dimension_params.dst.nb[1]) { return; }
    if (t >= d_ne(0u)) { set_dst(t, gid.y, gid.z, 0.0); return; }
    let s = scaled(t, gid.y, gid.z, 0u);
    set_dst(t, gid.y, gid.z, get_src0(s.x, s.y, s.z));
})";
        // The bound is the row stride rather than the row length, so padding is multiplied too.
        // src1 may be smaller along an axis, since its index goes through scaled.
        case 21:
            return R"(
@compute @workgroup_size(256) fn kernel_mul(@builtin(global_invocation_id) gid: vec3u) {
    let t = gid.x;
    if (t >= tensor_dimension_params.dst.nb[1]) { return; }
    let s = scaled(t, gid.y, gid.z, 1u);
    set_dst(t, gid.y, gid.z, get_src0(t, gid.y, gid.z) * get_src1(s.x, s.y, s.z));
})";
        // The offset in params[0][3] is in bytes, hence the division by 4: an offset of 40 with nc
        // = 3 adds src1 to samples 10, 11 and 12. When params[1][1] is set the base is zero
        // instead of src0, which makes the result a zero-padded copy of src1.
        case 28:
            return R"(
@compute @workgroup_size(256) fn kernel_acc(@builtin(global_invocation_id) gid: vec3u) {
    let t = gid.x;
    if (t >= d_ne(0u)) { return; }
    let o = u32(tensor_dimension_params.params[0][3]) / 4u;
    let nc = p_ne(1u, 0u);
    var v = select(get_src0(t, gid.y, gid.z), 0.0, tensor_dimension_params.params[1][1] != 0);
    if (t >= o && t < o + nc) { v += get_src1(t - o, gid.y, gid.z); }
    set_dst(t, gid.y, gid.z, v);
})";
        // src0 holds values that already went through tanh, so the derivative is 1 - y * y and
        // needs no second tanh. The flat index requires all three tensors to share one layout.
        case 30:
            return R"(
@compute @workgroup_size(256) fn kernel_add_and_tanh_back(@builtin(global_invocation_id) gid: vec3u) {
    let i = gid.x;
    if (4u * i >= num_el_dst()) { return; }
    let y = src0_v4[i];
    dst_v4[i] = (vec4f(1.0) - y * y) * src1_v4[i];
})";
        // src1 may have extent 1 on an axis and is then broadcast through scaled. Row padding in
        // the destination is left as it was.
        case 32:
            return R"(
@compute @workgroup_size(256) fn kernel_add(@builtin(global_invocation_id) gid: vec3u) {
    let t = gid.x;
    if (t >= d_ne(0u)) { return; }
    let s = scaled(t, gid.y, gid.z, 1u);
    set_dst(t, gid.y, gid.z, get_src0(t, gid.y, gid.z) + get_src1(s.x, s.y, s.z));
})";
        // The two variants differ only in where the old parameter comes from, src0 or dst. Both
        // call adam, which is prepended for indices 36 and 38 alone.
        case 36:
        case 38:
            return index == 36 ? R"(
@compute @workgroup_size(256) fn kernel_special_adam_step(@builtin(global_invocation_id) gid: vec3u) {
    let i = gid.x;
    if (i >= num_el_dst()) { return; }
    dst[i] = adam(i, src0[i]);
})"
                               : R"(
@compute @workgroup_size(256) fn kernel_special_adam_step_inplace(@builtin(global_invocation_id) gid: vec3u) {
    let i = gid.x;
    if (i >= num_el_dst()) { return; }
    dst[i] = adam(i, dst[i]);
})";
        // The general scalar form. Input and inject are both aligned at their ends: if 108 samples
        // are needed and the input row has 120, off is 12, and the last output (t = 99) with the
        // last tap at dilation 4 reads 12 + 99 + 8 = 119, the row's final sample.
        case 1:
            return R"(
@compute @workgroup_size(256) fn kernel_conv_1d_small_kern(@builtin(global_invocation_id) gid: vec3u) {
    let t = gid.x;
    let t_out = d_ne(0u);
    if (t >= t_out || gid.y >= d_ne(1u) || gid.z >= d_ne(2u)) { return; }
    let off = p_ne(1u, 0u) - conv_real_input_len(t_out, p_ne(0u, 2u));
    let y = conv_output(t, gid.y, gid.z, off, p_ne(3u, 0u) - t_out + t, p_ne(0u, 2u));
    set_dst(t, gid.y, gid.z, conv_activation(y));
})";
        // The one-tap case: the input offset is just the difference in lengths, dilation has no
        // effect, and the activation flag is not looked at, so this kernel must not be chosen when
        // tanh is wanted.
        case 3:
            return R"(
@compute @workgroup_size(256) fn kernel_conv_1d_small_kern_simpl(@builtin(global_invocation_id) gid: vec3u) {
    let t = gid.x;
    let t_out = d_ne(0u);
    if (t >= t_out) { return; }
    let y = conv_output(t, gid.y, gid.z, p_ne(1u, 0u) - t_out, p_ne(3u, 0u) - t_out + t, 1u);
    set_dst(t, gid.y, gid.z, y);
})";
        // Computes four outputs at once and reads the input from the start of its row. The
        // division by 4 truncates, so all row strides, and the dilation when there is more than
        // one tap, must be multiples of 4: with d = 8, tap 1 at gid.x = 2 loads samples 16-19, but
        // with d = 2 it would load 8-11 instead of 10-13. The clamp leaves the result unchanged,
        // as tanh is already 1 in f32 at 20, and keeps large inputs from overflowing inside tanh.
        case 4:
            return R"(
@compute @workgroup_size(256) fn kernel_conv_1d_small_kern_no_offsets(@builtin(global_invocation_id) gid: vec3u) {
    let p = tensor_dimension_params;
    let t_out = d_ne(0u);
    let oc = gid.y;
    let b = gid.z;
    if (4u * gid.x >= t_out || oc >= d_ne(1u)) { return; }
    var y = vec4f(0.0);
    if (p.params[1][0] != 0) { y += vec4f(get_src2(0u, oc, 0u)); }
    if (p.params[1][1] != 0) { y += src3_v4[gid.x + oc * p.src[3].nb[1] / 4u + b * p.src[3].nb[2] / 4u]; }
    let d = conv_d();
    for (var k = 0u; k < p_ne(0u, 2u); k++) {
        for (var ic = 0u; ic < p_ne(1u, 1u); ic++) {
            y += src1_v4[(k * d + 4u * gid.x + b * p.src[1].nb[2] + ic * p.src[1].nb[1]) / 4u]
                 * src0[oc + k * p.src[0].nb[2] + ic * p.src[0].nb[1]];
        }
    }
    if (p.params[0][3] != 0) { y = tanh(clamp(y, vec4f(-20.0), vec4f(20.0))); }
    dst_v4[gid.x + oc * p.dst.nb[1] / 4u + b * p.dst.nb[2] / 4u] = y;
})";
        // Like kernel 4 it applies no offset to input or inject, but it works sample by sample, so
        // the dilation need not be a multiple of 4.
        case 5:
            return R"(
@compute @workgroup_size(256) fn kernel_conv_1d_small_kern_no_offset_small_dil(@builtin(global_invocation_id) gid: vec3u) {
    let t = gid.x;
    if (t >= d_ne(0u)) { return; }
    let y = conv_output(t, gid.y, gid.z, 0u, t, p_ne(0u, 2u));
    set_dst(t, gid.y, gid.z, conv_activation(y));
})";
        // One workgroup computes one weight's gradient, chosen by tap, output channel and input
        // channel; its 256 invocations share the time axis. src0 is the input signal and src1 the
        // gradient at the output. `off` is derived as in the forward kernel, so each product pairs
        // an output with the sample that tap read.
        case 23:
            return R"(
@compute @workgroup_size(256) fn kernel_conv_1d_small_kern_back_filter(@builtin(global_invocation_id) gid: vec3u,
        @builtin(workgroup_id) wid: vec3u, @builtin(local_invocation_id) lid: vec3u) {
    let p = tensor_dimension_params;
    let k = wid.x;
    let oc = gid.y;
    let ic = gid.z;
    let t_out = p_ne(1u, 0u);
    let off = p_ne(0u, 0u) - conv_real_input_len(t_out, d_ne(2u));
    var partial = 0.0;
    for (var b = 0u; b < p_ne(0u, 2u); b++) {
        let s = off + k * conv_d() + b * p.src[0].nb[2] + ic * p.src[0].nb[1];
        let g = b * p.src[1].nb[2] + oc * p.src[1].nb[1];
        for (var t = lid.x; t < t_out; t += 256u) { partial += src0[s + t] * src1[g + t]; }
    }
    workgroup_data[lid.x] = partial;
    workgroupBarrier();
    if (lid.x == 0u) { set_dst(oc, ic, k, workgroup_total()); }
})";
        // The transpose of the forward pass: input sample t collects from output t - k * d for
        // each tap where that output exists. With d = 4, sample 5 gets tap 0 from output 5 and tap
        // 1 from output 1, while tap 2 would need output -3 and is skipped, which also prevents an
        // unsigned wrap. Here params[0][3] does not mean activation: it says that src2 is to be
        // added to the last samples of the result.
        case 25:
            return R"(
@compute @workgroup_size(256) fn kernel_conv_1d_small_kern_back_input(@builtin(global_invocation_id) gid: vec3u) {
    let p = tensor_dimension_params;
    let t = gid.x;
    let ic = gid.y;
    let b = gid.z;
    if (t >= d_ne(0u)) { return; }
    var x = 0.0;
    if (p.params[0][3] != 0) {
        let ends = d_ne(0u) - p_ne(2u, 0u);
        if (t >= ends) { x = get_src2(t - ends, ic, b); }
    }
    let d = conv_d();
    let t_out = p_ne(1u, 0u);
    for (var k = 0u; k < p_ne(0u, 2u); k++) {
        if (k * d <= t && t < k * d + t_out) {
            for (var oc = 0u; oc < p_ne(0u, 0u); oc++) {
                x += src0[ic * p.src[0].nb[1] + k * p.src[0].nb[2] + oc]
                     * src1[b * p.src[1].nb[2] + (t - k * d) + oc * p.src[1].nb[1]];
            }
        }
    }
    set_dst(t, ic, b, x);
})";
        // The four-sample version of kernel 25. The range test looks only at the first sample of a
        // block, and loads are divided by 4, so k * d and `ends` must be multiples of 4. The lane
        // mask covers an output length that is not: with t_out = 10 and a block starting at 8,
        // lanes 8 and 9 count and 10 and 11 are dropped.
        case 27:
            return R"(
@compute @workgroup_size(256) fn kernel_conv_1d_small_kern_back_input_large_dil(@builtin(global_invocation_id) gid: vec3u) {
    let p = tensor_dimension_params;
    let t0 = 4u * gid.x;
    let ic = gid.y;
    let b = gid.z;
    if (t0 >= d_ne(0u)) { return; }
    var x = vec4f(0.0);
    if (p.params[0][3] != 0) {
        let ends = d_ne(0u) - p_ne(2u, 0u);
        if (t0 >= ends) { x = src2_v4[(b * p.src[2].nb[2] + ic * p.src[2].nb[1] + t0 - ends) / 4u]; }
    }
    let d = conv_d();
    let t_out = p_ne(1u, 0u);
    for (var k = 0u; k < p_ne(0u, 2u); k++) {
        if (k * d <= t0 && t0 < k * d + t_out) {
            let lanes = vec4u(t0 - k * d) + vec4u(0u, 1u, 2u, 3u);
            let inside = lanes < vec4u(t_out);
            for (var oc = 0u; oc < p_ne(0u, 0u); oc++) {
                let g = src1_v4[(b * p.src[1].nb[2] + (t0 - k * d) + oc * p.src[1].nb[1]) / 4u];
                x += select(vec4f(0.0), g, inside) * src0[ic * p.src[0].nb[1] + k * p.src[0].nb[2] + oc];
            }
        }
    }
    dst_v4[(b * p.dst.nb[2] + ic * p.dst.nb[1] + t0) / 4u] = x;
})";
        // Sums the output gradient over time and batch for one channel. Each invocation takes four
        // neighbouring samples and then jumps 4 * 256 = 1024. The last group of four is not
        // masked, so padding up to the next multiple of 4 must hold zeros.
        case 34:
            return R"(
@compute @workgroup_size(256) fn kernel_conv_1d_small_kern_back_bias(@builtin(global_invocation_id) gid: vec3u,
        @builtin(workgroup_id) wid: vec3u, @builtin(local_invocation_id) lid: vec3u) {
    let p = tensor_dimension_params;
    let oc = wid.x;
    let t_out = p_ne(0u, 0u);
    var partial = 0.0;
    for (var b = 0u; b < p_ne(0u, 2u); b++) {
        let row = oc * p.src[0].nb[1] + b * p.src[0].nb[2];
        for (var t = 4u * lid.x; t < t_out; t += 1024u) {
            partial += src0[row + t] + src0[row + t + 1u] + src0[row + t + 2u] + src0[row + t + 3u];
        }
    }
    workgroup_data[lid.x] = partial;
    workgroupBarrier();
    if (lid.x == 0u) { set_dst(0u, oc, 0u, workgroup_total()); }
})";
        // Splits the work of kernel 34 so that each batch entry has its own workgroup. The result
        // goes to src5 at b + oc * batch, where stage2 expects it. Unlike kernel 34 it masks lanes
        // past t_out, so the padding may hold anything finite; row strides must still be multiples
        // of 4.
        case 39:
            return R"(
@compute @workgroup_size(256) fn kernel_conv_1d_small_kern_back_bias_stage1(@builtin(global_invocation_id) gid: vec3u,
        @builtin(workgroup_id) wid: vec3u, @builtin(local_invocation_id) lid: vec3u) {
    let p = tensor_dimension_params;
    let oc = wid.x;
    let b = wid.y;
    let t_out = p_ne(0u, 0u);
    let base = (oc * p.src[0].nb[1] + b * p.src[0].nb[2]) / 4u;
    var partial = vec4f(0.0);
    for (var i = lid.x; i < (t_out + 3u) / 4u; i += 256u) {
        let inside = vec4u(4u * i) + vec4u(0u, 1u, 2u, 3u) < vec4u(t_out);
        partial += select(vec4f(0.0), src0_v4[base + i], inside);
    }
    workgroup_data_v4f[lid.x] = partial;
    workgroupBarrier();
    if (lid.x == 0u) {
        var total = vec4f(0.0);
        for (var l = 0u; l < 256u; l++) { total += workgroup_data_v4f[l]; }
        src5[b + oc * p_ne(0u, 2u)] = total.x + total.y + total.z + total.w;
    }
})";
        // Must run after every stage1 workgroup has finished. It reads only src5 and the batch
        // count of source 0, so the uniform still has to describe that tensor.
        case 40:
            return R"(
@compute @workgroup_size(1) fn kernel_conv_1d_small_kern_back_bias_stage2(@builtin(global_invocation_id) gid: vec3u,
        @builtin(workgroup_id) wid: vec3u) {
    let oc = wid.x;
    let batch = p_ne(0u, 2u);
    var total = 0.0;
    for (var b = 0u; b < batch; b++) { total += src5[oc * batch + b]; }
    set_dst(0u, oc, 0u, total);
})";
        // Kernel 23 with the batch loop moved into the dispatch: gid.z packs input channel and
        // batch, so with a batch of 4, gid.z = 10 means ic = 2 and b = 2. src5 needs room for
        // batch * output channels * input channels * taps floats, with the batch varying fastest.
        case 41:
            return R"(
@compute @workgroup_size(256) fn kernel_conv_1d_small_kern_back_filter_stage1(@builtin(global_invocation_id) gid: vec3u,
        @builtin(workgroup_id) wid: vec3u, @builtin(local_invocation_id) lid: vec3u) {
    let p = tensor_dimension_params;
    let batch = p_ne(0u, 2u);
    let k = wid.x;
    let oc = gid.y;
    let ic = gid.z / batch;
    let b = gid.z % batch;
    let t_out = p_ne(1u, 0u);
    let off = p_ne(0u, 0u) - conv_real_input_len(t_out, d_ne(2u));
    let s = off + k * conv_d() + b * p.src[0].nb[2] + ic * p.src[0].nb[1];
    let g = b * p.src[1].nb[2] + oc * p.src[1].nb[1];
    var partial = 0.0;
    for (var t = lid.x; t < t_out; t += 256u) { partial += src0[s + t] * src1[g + t]; }
    workgroup_data[lid.x] = partial;
    workgroupBarrier();
    if (lid.x == 0u) {
        let oc_n = d_ne(0u);
        src5[b + batch * oc + batch * oc_n * ic + batch * oc_n * d_ne(1u) * k] = workgroup_total();
    }
})";
        // Uses stage1's index without b, so the partials of one weight lie side by side. With
        // batch 4, 8 output and 2 input channels, the weight oc = 3, ic = 1, k = 2 starts at 12 +
        // 32 + 128 = 172 and sums entries 172-175. Changing the layout in one stage means changing
        // it in both.
        case 42:
            return R"(
@compute @workgroup_size(1) fn kernel_conv_1d_small_kern_back_filter_stage2(@builtin(global_invocation_id) gid: vec3u,
        @builtin(workgroup_id) wid: vec3u) {
    let batch = p_ne(0u, 2u);
    let k = wid.x;
    let oc = gid.y;
    let ic = gid.z;
    let oc_n = d_ne(0u);
    let base = batch * oc + batch * oc_n * ic + batch * oc_n * d_ne(1u) * k;
    var total = 0.0;
    for (var b = 0u; b < batch; b++) { total += src5[base + b]; }
    set_dst(oc, ic, k, total);
})";
        // The one-tap form of kernel 23. The workgroup's x coordinate selects the output channel
        // here, not the tap, so its dispatch sizes differ, and the offset reduces to the
        // difference in lengths.
        case 43:
            return R"(
@compute @workgroup_size(256) fn kernel_conv_1d_small_kern_back_filter_nk1(@builtin(global_invocation_id) gid: vec3u,
        @builtin(workgroup_id) wid: vec3u, @builtin(local_invocation_id) lid: vec3u) {
    let p = tensor_dimension_params;
    let oc = wid.x;
    let ic = gid.y;
    let t_out = p_ne(1u, 0u);
    let off = p_ne(0u, 0u) - t_out;
    var partial = 0.0;
    for (var b = 0u; b < p_ne(0u, 2u); b++) {
        let s = off + b * p.src[0].nb[2] + ic * p.src[0].nb[1];
        let g = b * p.src[1].nb[2] + oc * p.src[1].nb[1];
        for (var t = lid.x; t < t_out; t += 256u) { partial += src0[s + t] * src1[g + t]; }
    }
    workgroup_data[lid.x] = partial;
    workgroupBarrier();
    if (lid.x == 0u) { set_dst(oc, ic, 0u, workgroup_total()); }
})";
        // Each invocation writes one word, that is two consecutive outputs, so no word is shared.
        // `off` and k * d can be odd, which is why input and inject are fetched half by half
        // rather than as pairs. Sums are kept in f32 and rounded to half precision only when
        // packed.
        case 2:
            return R"(
@compute @workgroup_size(256) fn kernel_conv_1d_small_kern_pf16(@builtin(global_invocation_id) gid: vec3u) {
    let p = tensor_dimension_params;
    let t0 = 2u * gid.x;
    let t_out = d_ne(0u);
    let oc = gid.y;
    let b = gid.z;
    if (t0 >= t_out || oc >= d_ne(1u) || b >= d_ne(2u)) { return; }
    let taps = p_ne(0u, 2u);
    let off = p_ne(1u, 0u) - conv_real_input_len(t_out, taps);
    let d = conv_d();
    var y = vec2f(0.0);
    if (p.params[1][0] != 0) { y += vec2f(get_src2_pf16(0u, oc, 0u)); }
    if (p.params[1][1] != 0) {
        let inject_t = p_ne(3u, 0u) - t_out + t0;
        y += vec2f(get_src3_pf16(inject_t, oc, b), get_src3_pf16(inject_t + 1u, oc, b));
    }
    for (var k = 0u; k < taps; k++) {
        for (var ic = 0u; ic < p_ne(1u, 1u); ic++) {
            let w = get_src0_pf16(oc, ic, k);
            let s = off + t0 + b * p.src[1].nb[2] + k * d + ic * p.src[1].nb[1];
            y += vec2f(get_src1_lin_pf16(s), get_src1_lin_pf16(s + 1u)) * w;
        }
    }
    if (p.params[0][3] != 0) { y = tanh(clamp(y, vec2f(-20.0), vec2f(20.0))); }
    set_dst_pair(calc_dst_idx(t0, oc, b), y);
})";
        // Loads whole words, so k * d and all row strides must be even: with d = 3, tap 1 at t0 =
        // 4 asks for half 7 and would get halves 6 and 7 instead of 7 and 8. Input and inject
        // start at the beginning of their rows.
        case 6:
            return R"(
@compute @workgroup_size(256) fn kernel_conv_1d_small_kern_div_no_offs_pf16(@builtin(global_invocation_id) gid: vec3u) {
    let p = tensor_dimension_params;
    let t0 = 2u * gid.x;
    let oc = gid.y;
    let b = gid.z;
    if (t0 >= d_ne(0u)) { return; }
    let d = conv_d();
    var y = vec2f(0.0);
    if (p.params[1][0] != 0) { y += vec2f(get_src2_pf16(0u, oc, 0u)); }
    if (p.params[1][1] != 0) { y += get_src3_pair(calc_src_idx(t0, oc, b, 3u)); }
    for (var k = 0u; k < p_ne(0u, 2u); k++) {
        for (var ic = 0u; ic < p_ne(1u, 1u); ic++) {
            y += get_src1_pair(k * d + t0 + b * p.src[1].nb[2] + ic * p.src[1].nb[1]) * get_src0_pf16(oc, ic, k);
        }
    }
    if (p.params[0][3] != 0) { y = tanh(clamp(y, vec2f(-20.0), vec2f(20.0))); }
    set_dst_pair(calc_dst_idx(t0, oc, b), y);
})";
        // The trim offsets may be odd, so the sources are read by halves, while the destination
        // pair always starts at an even t0.
        case 8:
            return R"(
@compute @workgroup_size(256) fn kernel_add_and_trim_pf16(@builtin(global_invocation_id) gid: vec3u) {
    let t0 = 2u * gid.x;
    let T = d_ne(0u);
    if (t0 >= T) { return; }
    var v = vec2f(0.0);
    for (var j = 0u; j < 2u; j++) {
        let t = t0 + j;
        v[j] = get_src0_pf16(t + p_ne(0u, 0u) - T, gid.y, gid.z) + get_src1_pf16(t + p_ne(1u, 0u) - T, gid.y, gid.z);
    }
    set_dst_pair(calc_dst_idx(t0, gid.y, gid.z), v);
})";
        // A vec4 holds eight halves, hence 8 * i in the bound. The words cannot be multiplied as
        // floats, so scale_words unpacks them first. The factor is itself a half, the first one in
        // src1.
        case 10:
        case 12:
            return index == 10 ? R"(
@compute @workgroup_size(256) fn kernel_scale_pf16(@builtin(global_invocation_id) gid: vec3u) {
    let i = gid.x;
    if (8u * i >= num_el_dst()) { return; }
    dst_v4[i] = scale_words(src0_v4[i], get_src1_lin_pf16(0u));
})"
                               : R"(
@compute @workgroup_size(256) fn kernel_scale_inplace_pf16(@builtin(global_invocation_id) gid: vec3u) {
    let i = gid.x;
    if (8u * i >= num_el_dst()) { return; }
    dst_v4[i] = scale_words(dst_v4[i], get_src1_lin_pf16(0u));
})";
        // Each half is tested on its own, since the row may end in the middle of a word. Zeroing
        // the padding matters more than in f32, because kernel 18 adds padding into its sum.
        case 14:
            return R"(
@compute @workgroup_size(256) fn kernel_sub_pf16(@builtin(global_invocation_id) gid: vec3u) {
    let i = gid.x;
    if (2u * i >= num_el_dst()) { return; }
    let row = tensor_dimension_params.dst.nb[1];
    let inside = vec2<bool>((2u * i) % row < d_ne(0u), (2u * i + 1u) % row < d_ne(0u));
    dst[i] = pack_word(select(vec2f(0.0), unpack_word(src0[i]) - unpack_word(src1[i]), inside));
})";
        // Half precision ends at 65504, so an input of magnitude 256 or more has a square (65536)
        // that no longer fits.
        case 16:
            return R"(
@compute @workgroup_size(256) fn kernel_sqr_pf16(@builtin(global_invocation_id) gid: vec3u) {
    let i = gid.x;
    if (2u * i >= num_el_dst()) { return; }
    let v = unpack_word(src0[i]);
    dst[i] = pack_word(v * v);
})";
        // Unlike kernel 17 this does not skip padding, so the source's padding must be zero, as
        // kernel 14 leaves it. The total is stored as a half and has to stay within 65504.
        case 18:
            return R"(
@compute @workgroup_size(256) fn kernel_sum_pf16(@builtin(local_invocation_id) lid: vec3u) {
    let s = tensor_dimension_params.src[0];
    let n0 = (s.nb[1] / s.nb[0]) * u32(s.ne[1] * s.ne[2] * s.ne[3]);
    var partial = 0.0;
    for (var i = lid.x; i < n0; i += 256u) { partial += get_src0_lin_pf16(i); }
    workgroup_data[lid.x] = partial;
    workgroupBarrier();
    if (lid.x == 0u) { set_dst_lin_pf16(0u, workgroup_total()); }
})";
        // The source index is computed for each half, since the two may map to different source
        // elements. With an odd row length the spare half is written as zero; padding beyond that
        // word is not cleared.
        case 20:
            return R"(
@compute @workgroup_size(256) fn kernel_repeat_pf16(@builtin(global_invocation_id) gid: vec3u) {
    let t0 = 2u * gid.x;
    if (t0 >= d_ne(0u)) { return; }
    var v = vec2f(0.0);
    for (var j = 0u; j < 2u; j++) {
        if (t0 + j < d_ne(0u)) {
            let s = scaled(t0 + j, gid.y, gid.z, 0u);
            v[j] = get_src0_pf16(s.x, s.y, s.z);
        }
    }
    set_dst_pair(calc_dst_idx(t0, gid.y, gid.z), v);
})";
        // Only the first half's index is scaled and src1 is read as a pair, so src1 must have the
        // destination's row length; broadcasting works across channels and batches only.
        case 22:
            return R"(
@compute @workgroup_size(256) fn kernel_mul_pf16(@builtin(global_invocation_id) gid: vec3u) {
    let t0 = 2u * gid.x;
    if (t0 >= d_ne(0u)) { return; }
    let s = scaled(t0, gid.y, gid.z, 1u);
    let a = get_src0_pair(calc_src_idx(t0, gid.y, gid.z, 0u));
    let b = get_src1_pair(calc_src_idx(s.x, s.y, s.z, 1u));
    set_dst_pair(calc_dst_idx(t0, gid.y, gid.z), a * b);
})";
        // Each workgroup computes two neighbouring output channels, because their results share a
        // word and separate workgroups would race on it. The dispatch in y therefore counts
        // channel pairs, and with an odd channel count the extra half stays zero. The signal is
        // read by halves because its offset may be odd, while gradient rows are read as pairs and
        // need an even stride.
        case 24:
            return R"(
@compute @workgroup_size(256) fn kernel_conv_1d_small_kern_back_filter_pf16(@builtin(global_invocation_id) gid: vec3u,
        @builtin(workgroup_id) wid: vec3u, @builtin(local_invocation_id) lid: vec3u) {
    let p = tensor_dimension_params;
    let k = wid.x;
    let c0 = 2u * gid.y;
    let ic = gid.z;
    let t_out = p_ne(1u, 0u);
    let oc_n = d_ne(0u);
    let off = p_ne(0u, 0u) - conv_real_input_len(t_out, d_ne(2u));
    var partial = vec2f(0.0);
    for (var b = 0u; b < p_ne(0u, 2u); b++) {
        let s = off + k * conv_d() + b * p.src[0].nb[2] + ic * p.src[0].nb[1];
        for (var t = 2u * lid.x; t < t_out; t += 512u) {
            // The second sample of the last pair may lie past the output; it adds nothing.
            let keep = vec2<bool>(true, t + 1u < t_out);
            let signal = select(vec2f(0.0), vec2f(get_src0_lin_pf16(s + t), get_src0_lin_pf16(s + t + 1u)), keep);
            for (var j = 0u; j < 2u; j++) {
                if (c0 + j < oc_n) {
                    let g = select(vec2f(0.0), get_src1_pair(b * p.src[1].nb[2] + (c0 + j) * p.src[1].nb[1] + t), keep);
                    partial[j] += signal.x * g.x + signal.y * g.y;
                }
            }
        }
    }
    workgroup_data_v2f[lid.x] = partial;
    workgroupBarrier();
    if (lid.x == 0u) {
        var total = vec2f(0.0);
        for (var l = 0u; l < 256u; l++) { total += workgroup_data_v2f[l]; }
        set_dst_pair(calc_dst_idx(c0, ic, k), total);
    }
})";
        // Each half is checked against the tap's range separately, as k * d may be odd. src2 is
        // loaded as a pair, however, so `ends` must be even.
        case 26:
            return R"(
@compute @workgroup_size(256) fn kernel_conv_1d_small_kern_back_input_pf16(@builtin(global_invocation_id) gid: vec3u) {
    let p = tensor_dimension_params;
    let t0 = 2u * gid.x;
    let ic = gid.y;
    let b = gid.z;
    if (t0 >= d_ne(0u)) { return; }
    var x = vec2f(0.0);
    if (p.params[0][3] != 0) {
        let ends = d_ne(0u) - p_ne(2u, 0u);
        if (t0 >= ends) { x = get_src2_pair(calc_src_idx(t0 - ends, ic, b, 2u)); }
    }
    let d = conv_d();
    let t_out = p_ne(1u, 0u);
    for (var j = 0u; j < 2u; j++) {
        let t = t0 + j;
        for (var k = 0u; k < p_ne(0u, 2u); k++) {
            if (k * d <= t && t < k * d + t_out) {
                for (var oc = 0u; oc < p_ne(0u, 0u); oc++) {
                    x[j] += get_src0_lin_pf16(ic * p.src[0].nb[1] + k * p.src[0].nb[2] + oc)
                            * get_src1_lin_pf16(b * p.src[1].nb[2] + (t - k * d) + oc * p.src[1].nb[1]);
                }
            }
        }
    }
    set_dst_pair(calc_dst_idx(t0, ic, b), x);
})";
        // The byte offset is divided by 2 here because an element has two bytes. It may land
        // inside a word: 22 bytes give o = 11, and in the pair starting at 10 only the second half
        // receives src1.
        case 29:
            return R"(
@compute @workgroup_size(256) fn kernel_acc_pf16(@builtin(global_invocation_id) gid: vec3u) {
    let t0 = 2u * gid.x;
    if (t0 >= d_ne(0u)) { return; }
    let o = u32(tensor_dimension_params.params[0][3]) / 2u;
    let nc = p_ne(1u, 0u);
    let zeroed = tensor_dimension_params.params[1][1] != 0;
    var v = vec2f(0.0);
    for (var j = 0u; j < 2u; j++) {
        let t = t0 + j;
        if (!zeroed) { v[j] = get_src0_pf16(t, gid.y, gid.z); }
        if (t >= o && t < o + nc) { v[j] += get_src1_pf16(t - o, gid.y, gid.z); }
    }
    set_dst_pair(calc_dst_idx(t0, gid.y, gid.z), v);
})";
        // Takes eight halves per invocation; src0 is again the tanh output, and every word is
        // unpacked to f32 before the arithmetic.
        case 31:
            return R"(
@compute @workgroup_size(256) fn kernel_add_and_tanh_back_pf16(@builtin(global_invocation_id) gid: vec3u) {
    let i = gid.x;
    if (8u * i >= num_el_dst()) { return; }
    let y = src0_v4[i];
    let g = src1_v4[i];
    var r = vec4f(0.0);
    for (var w = 0u; w < 4u; w++) {
        let yw = unpack_word(y[w]);
        r[w] = pack_word((vec2f(1.0) - yw * yw) * unpack_word(g[w]));
    }
    dst_v4[i] = r;
})";
        // Scales the index for each half, so unlike kernel 22 it can also stretch src1 along the
        // row.
        case 33:
            return R"(
@compute @workgroup_size(256) fn kernel_add_pf16(@builtin(global_invocation_id) gid: vec3u) {
    let t0 = 2u * gid.x;
    if (t0 >= d_ne(0u)) { return; }
    var v = vec2f(0.0);
    for (var j = 0u; j < 2u; j++) {
        let s = scaled(t0 + j, gid.y, gid.z, 1u);
        v[j] = get_src0_pf16(t0 + j, gid.y, gid.z) + get_src1_pf16(s.x, s.y, s.z);
    }
    set_dst_pair(calc_dst_idx(t0, gid.y, gid.z), v);
})";
        // Reads two words, four samples, at a time without a mask, so row padding up to a multiple
        // of 4 must be zero. The result is stored by read-modify-write, so two channels must not
        // share a word: the destination's row stride has to be at least 2.
        case 35:
            return R"(
@compute @workgroup_size(256) fn kernel_conv_1d_small_kern_back_bias_pf16(@builtin(global_invocation_id) gid: vec3u,
        @builtin(workgroup_id) wid: vec3u, @builtin(local_invocation_id) lid: vec3u) {
    let p = tensor_dimension_params;
    let oc = wid.x;
    let t_out = p_ne(0u, 0u);
    var partial = 0.0;
    for (var b = 0u; b < p_ne(0u, 2u); b++) {
        for (var t = 4u * lid.x; t < t_out; t += 1024u) {
            let h = oc * p.src[0].nb[1] + b * p.src[0].nb[2] + t;
            let lo = get_src0_pair(h);
            let hi = get_src0_pair(h + 2u);
            partial += lo.x + lo.y + hi.x + hi.y;
        }
    }
    workgroup_data[lid.x] = partial;
    workgroupBarrier();
    if (lid.x == 0u) { set_dst_pf16(0u, oc, 0u, workgroup_total()); }
})";
        // Moments and the master parameter in src4 stay in f32; only the gradient and dst are
        // halves. Steps of 1e-5 on a value near 1 would vanish in half precision, where neighbours
        // are about 0.0005 to 0.001 apart, but they add up in src4. src2 and src3 are indexed with
        // src4's strides and the gradient with dst's, so those layouts must agree.
        case 37:
            return R"(
@compute @workgroup_size(256) fn kernel_special_adam_step_pf16(@builtin(global_invocation_id) gid: vec3u) {
    let t0 = 2u * gid.x;
    if (t0 >= d_ne(0u)) { return; }
    let j = calc_src_idx(t0, gid.y, gid.z, 4u);
    let h = calc_dst_idx(t0, gid.y, gid.z);
    let grad = get_src1_pair(h);
    let b1 = param_f32(0u);
    let b2 = param_f32(1u);
    let b1h = param_f32(2u);
    let b2h = param_f32(3u);
    let eps = param_f32(4u);
    var x = vec2f(0.0);
    for (var l = 0u; l < 2u; l++) {
        let g = param_f32(5u) * grad[l];
        let m = b1 * src2[j + l] + (1.0 - b1) * g;
        let v = b2 * src3[j + l] + (1.0 - b2) * g * g;
        src2[j + l] = m;
        src3[j + l] = v;
        x[l] = src4[j + l] - (m * b1h) / (sqrt(v * b2h) + eps);
        src4[j + l] = x[l];
    }
    set_dst_pair(h, x);
})";
        default:
            return nullptr;
    }
}

// Weights are stored with the output channel fastest, then input channel, then tap, and tap 0
// reads the earliest sample. The caller must choose `off` so that off + t + (taps - 1) * d stays
// inside the input row, because nothing here checks it.
const char* const convForward = R"(
// Bias, inject, then taps outer and input channels inner; `off` right-aligns the signal.
fn conv_output(t: u32, oc: u32, b: u32, off: u32, inject_t: u32, taps: u32) -> f32 {
    let p = tensor_dimension_params;
    var y = 0.0;
    if (p.params[1][0] != 0) { y += get_src2(0u, oc, 0u); }
    if (p.params[1][1] != 0) { y += get_src3(inject_t, oc, b); }
    let d = conv_d();
    for (var k = 0u; k < taps; k++) {
        for (var ic = 0u; ic < p_ne(1u, 1u); ic++) {
            y += src1[off + t + b * p.src[1].nb[2] + k * d + ic * p.src[1].nb[1]]
                 * src0[oc + k * p.src[0].nb[2] + ic * p.src[0].nb[1]];
        }
    }
    return y;
}
fn conv_activation(y: f32) -> f32 {
    if (tensor_dimension_params.params[0][3] != 0) { return tanh(clamp(y, -20.0, 20.0)); }
    return y;
}
)";
// The product is formed in f32 and rounded once, when each pair is packed again.
const char* const scaleWords = R"(
fn scale_words(words: vec4f, s: f32) -> vec4f {
    var r = vec4f(0.0);
    for (var w = 0u; w < 4u; w++) { r[w] = pack_word(unpack_word(words[w]) * s); }
    return r;
}
)";

// Updates both moments as a side effect, so it must run exactly once per element and step. There
// is no separate step size: it has to be folded into b1h. From zero moments with b1 = 0.9, b2 =
// 0.999 and g = 0.5, m is 0.05 and v is 0.00025; with b1h = 0.01, b2h = 1000 and a negligible eps,
// x moves by 0.0005 / 0.5 = 0.001.
const char* const adamStep = R"(
fn adam(i: u32, x: f32) -> f32 {
    let b1 = param_f32(0u);
    let b2 = param_f32(1u);
    let b1h = param_f32(2u);
    let b2h = param_f32(3u);
    let eps = param_f32(4u);
    let g = param_f32(5u) * src1[i];
    let m = b1 * src2[i] + (1.0 - b1) * g;
    let v = b2 * src3[i] + (1.0 - b2) * g * g;
    src2[i] = m;
    src3[i] = v;
    return x - (m * b1h) / (sqrt(v * b2h) + eps);
}
)";
} // namespace

// Gives null for an index outside the table, so callers can probe an index without checking it
// first.
const char* ggml_wgpu_kernel_name (int index)
{
    return index >= 0 && index < GGML_WGPU_NUM_KERNELS ? kernelNames[index] : nullptr;
}

// The returned pointer belongs to the static vector, which is never changed after it is built, so
// it stays valid until static objects are destroyed and must not be freed.
const char* ggml_wgpu_kernel_body (int index)
{
    // Built once, before any caller can see them: two engines may open their devices on two threads.
    static const std::vector<std::string> sources = []
    {
        const std::string shared = header();
        std::vector<std::string> all (GGML_WGPU_NUM_KERNELS);
        for (int k = 0; k < GGML_WGPU_NUM_KERNELS; ++k)
        {
            // Kernels 2, 4 and 6 carry their own loops and never call conv_output; WGSL accepts
            // the unused functions.
            const bool forward = k >= 1 && k <= 6;
            const bool scale = k == 10 || k == 12;
            // The order of the joined pieces is free, since WGSL lets module-level declarations
            // refer to later ones. An index without a case leaves its string empty.
            if (const char* text = kernelText (k))
                all[static_cast<size_t> (k)] = shared + (k == 36 || k == 38 ? adamStep : "")
                                               + (forward ? convForward : "") + (scale ? scaleWords : "") + text;
        }
        return all;
    }();
    // The range tests come first because the subscript after them is unchecked; an empty string is
    // reported as null, like a bad index.
    if (index < 0 || index >= GGML_WGPU_NUM_KERNELS || sources[static_cast<size_t> (index)].empty())
        return nullptr;
    return sources[static_cast<size_t> (index)].c_str();
}
