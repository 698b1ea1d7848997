// The WGSL kernels of the WebGPU back end. Every shader module is the shared header (uniform record, bindings,
// index helpers) followed by one kernel; each storage binding is declared as scalars and as 4-vectors, and an
// entry point uses only one of the two.
#include "ggml-wgpu.h"

#include <string>

namespace
{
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

std::string replaceAll (std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find (from); at != std::string::npos; at = text.find (from, at + to.size()))
        text.replace (at, from.size(), to);
    return text;
}

// Text repeated for sources 0-5, with N standing for the source number.
std::string perSource (const char* pattern)
{
    std::string text;
    for (int n = 0; n < 6; ++n)
        text += replaceAll (pattern, "N", std::to_string (n));
    return text;
}

std::string header()
{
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
    text += perSource ("@group(0) @binding(N) var<storage, read_write> srcN: array<f32>;\n"
                       "@group(0) @binding(N) var<storage, read_write> srcN_v4: array<vec4f>;\n");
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
)";
    text += perSource (R"(
fn get_srcN(x: u32, y: u32, z: u32) -> f32 { return srcN[calc_src_idx(x, y, z, Nu)]; }
fn set_srcN(x: u32, y: u32, z: u32, v: f32) { srcN[calc_src_idx(x, y, z, Nu)] = v; }
fn get_srcN_lin(i: u32) -> f32 { return srcN[i]; }
fn set_srcN_lin(i: u32, v: f32) { srcN[i] = v; }
fn get_srcN_lin_pf16(i: u32) -> f32 { return unpack2x16float(bitcast<u32>(srcN[i / 2u]))[i % 2u]; }
fn get_srcN_pf16(x: u32, y: u32, z: u32) -> f32 { return get_srcN_lin_pf16(calc_src_idx(x, y, z, Nu)); }
)");
    text += R"(
fn p_ne(n: u32, k: u32) -> u32 { return u32(tensor_dimension_params.src[n].ne[k]); }
fn d_ne(k: u32) -> u32 { return u32(tensor_dimension_params.dst.ne[k]); }
// Index of source n that a destination index scales down to (broadcasts a source extent of 1).
fn scaled(t: u32, y: u32, z: u32, n: u32) -> vec3u {
    return vec3u(t * p_ne(n, 0u) / d_ne(0u), y * p_ne(n, 1u) / d_ne(1u), z * p_ne(n, 2u) / d_ne(2u));
}
fn param_f32(word: u32) -> f32 { return bitcast<f32>(tensor_dimension_params.params[word / 4u][word % 4u]); }
var<workgroup> workgroup_data: array<f32, 256>;
)";
    return text;
}

// Kernels written so far; the others of the table have no source yet.
const char* kernelText (int index)
{
    switch (index)
    {
        case 0:
            return R"(
@compute @workgroup_size(1) fn kernel_silu(@builtin(global_invocation_id) gid: vec3u) {
    let x = src0[gid.x];
    dst[gid.x] = x / (1.0 + exp(-x));
})";
        case 7:
            return R"(
@compute @workgroup_size(256) fn kernel_add_and_trim(@builtin(global_invocation_id) gid: vec3u) {
    let t = gid.x;
    let T = d_ne(0u);
    if (t >= T) { return; }
    set_dst(t, gid.y, gid.z, get_src0(t + p_ne(0u, 0u) - T, gid.y, gid.z) + get_src1(t + p_ne(1u, 0u) - T, gid.y, gid.z));
})";
        case 9:
            return R"(
@compute @workgroup_size(256) fn kernel_scale(@builtin(global_invocation_id) gid: vec3u) {
    let i = gid.x;
    if (4u * i >= num_el_dst()) { return; }
    dst_v4[i] = src0_v4[i] * src1[0];
})";
        case 11:
            return R"(
@compute @workgroup_size(256) fn kernel_scale_inplace(@builtin(global_invocation_id) gid: vec3u) {
    let i = gid.x;
    if (4u * i >= num_el_dst()) { return; }
    dst_v4[i] = dst_v4[i] * src1[0];
})";
        case 13:
            return R"(
@compute @workgroup_size(256) fn kernel_sub(@builtin(global_invocation_id) gid: vec3u) {
    let i = gid.x;
    if (i >= num_el_dst()) { return; }
    let inside = (i % tensor_dimension_params.dst.nb[1]) < d_ne(0u);
    dst[i] = select(0.0, src0[i] - src1[i], inside);
})";
        case 15:
            return R"(
@compute @workgroup_size(256) fn kernel_sqr(@builtin(global_invocation_id) gid: vec3u) {
    let i = gid.x;
    if (i >= num_el_dst()) { return; }
    dst[i] = src0[i] * src0[i];
})";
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
    if (lid.x == 0u) {
        var total = 0.0;
        for (var l = 0u; l < 256u; l++) { total += workgroup_data[l]; }
        dst[0] = total;
    }
})";
        case 19:
            return R"(
@compute @workgroup_size(256) fn kernel_repeat(@builtin(global_invocation_id) gid: vec3u) {
    let t = gid.x;
    if (t >= tensor_dimension_params.dst.nb[1]) { return; }
    if (t >= d_ne(0u)) { set_dst(t, gid.y, gid.z, 0.0); return; }
    let s = scaled(t, gid.y, gid.z, 0u);
    set_dst(t, gid.y, gid.z, get_src0(s.x, s.y, s.z));
})";
        case 21:
            return R"(
@compute @workgroup_size(256) fn kernel_mul(@builtin(global_invocation_id) gid: vec3u) {
    let t = gid.x;
    if (t >= tensor_dimension_params.dst.nb[1]) { return; }
    let s = scaled(t, gid.y, gid.z, 1u);
    set_dst(t, gid.y, gid.z, get_src0(t, gid.y, gid.z) * get_src1(s.x, s.y, s.z));
})";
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
        case 30:
            return R"(
@compute @workgroup_size(256) fn kernel_add_and_tanh_back(@builtin(global_invocation_id) gid: vec3u) {
    let i = gid.x;
    if (4u * i >= num_el_dst()) { return; }
    let y = src0_v4[i];
    dst_v4[i] = (vec4f(1.0) - y * y) * src1_v4[i];
})";
        case 32:
            return R"(
@compute @workgroup_size(256) fn kernel_add(@builtin(global_invocation_id) gid: vec3u) {
    let t = gid.x;
    if (t >= d_ne(0u)) { return; }
    let s = scaled(t, gid.y, gid.z, 1u);
    set_dst(t, gid.y, gid.z, get_src0(t, gid.y, gid.z) + get_src1(s.x, s.y, s.z));
})";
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
        default:
            return nullptr;
    }
}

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

const char* ggml_wgpu_kernel_name (int index)
{
    return index >= 0 && index < GGML_WGPU_NUM_KERNELS ? kernelNames[index] : nullptr;
}

const char* ggml_wgpu_kernel_body (int index)
{
    static const std::string shared = header();
    static std::string sources[GGML_WGPU_NUM_KERNELS];
    const char* text = kernelText (index);
    if (text == nullptr)
        return nullptr;
    if (sources[index].empty())
        sources[index] = shared + (index == 36 || index == 38 ? adamStep : "") + text;
    return sources[index].c_str();
}
