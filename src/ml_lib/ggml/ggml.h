/*
 * Work runs in two phases: the operation functions only record what is to be calculated, and
 * values appear when a graph is computed. ggml_init comes first, because it supplies the context
 * the other objects are placed in and fills the lookup tables. Tensors are then created,
 * parameters marked, and operations chained through src pointers. ggml_build_forward_expand sorts
 * the result into a ggml_cgraph, and ggml_build_backward_expand adds gradients for training.
 * ggml_graph_plan works out threads and scratch memory for that graph, and ggml_graph_compute
 * executes it with the resulting plan.
 */
#pragma once

/*
    The tensor engine that trains capture models: typed tensors with padded rows in fixed memory contexts, operations
    recorded as graph nodes, backward graphs derived from forward ones, and a threaded CPU compute of those graphs.

    The interface is plain functions over plain records (lower case, prefix ggml_) so that the back ends, the GPU
    kernels and the training engine all read the same fields. Broken preconditions are programming errors: they
    print "GGML_ASSERT: file:line: condition" and end the process through ggml_set_assert_handler's hook.
*/

#include <atomic>
#include <cstddef>
#include <cstdint>

#define GGML_MEM_ALIGN 16
#define GGML_MAX_DIMS 4
#define GGML_MAX_SRC 6
// A size in bytes, not a count of slots: ggml_tensor divides it by sizeof (int32_t), so a node has
// 32 / 4 = 8 parameter slots.
#define GGML_MAX_OP_PARAMS 32
#define GGML_MAX_NAME 64
#define GGML_MAX_CONTEXTS 64
#define GGML_MAX_NODES 4095
// Kept well above the number of tensors a graph can list: 4095 nodes plus 4095 leafs are 8190
// entries, about a quarter of 32771, so probe runs stay short. Raising GGML_MAX_NODES means
// raising this too.
#define GGML_GRAPH_HASHTABLE_SIZE 32771
#define GGML_DEFAULT_N_THREADS 4

/** IEEE 754 binary16 bit pattern. */
typedef uint16_t ggml_fp16_t;

// Element types, used as indices into per-type tables. The numbers have gaps (4, 5 and 10 to 15),
// so GGML_TYPE_COUNT is the length such a table needs, 19, and not the number of types, which is
// 11. A loop from 0 to GGML_TYPE_COUNT must cope with the unused numbers.
enum ggml_type
{
    GGML_TYPE_F32 = 0,
    GGML_TYPE_F16 = 1,
    GGML_TYPE_Q4_0 = 2,
    GGML_TYPE_Q4_1 = 3,
    GGML_TYPE_Q5_0 = 6,
    GGML_TYPE_Q5_1 = 7,
    GGML_TYPE_Q8_0 = 8,
    GGML_TYPE_Q8_1 = 9,
    GGML_TYPE_I8 = 16,
    GGML_TYPE_I16 = 17,
    GGML_TYPE_I32 = 18,
    GGML_TYPE_COUNT = 19,
};

enum ggml_backend_type
{
    GGML_BACKEND_CPU = 0,
};

// What a node computes. GGML_OP_NONE is 0 and marks a tensor that no operation produces, such as
// an input or a parameter. GGML_OP_COUNT sizes the pass flag arrays below, so it has to stay last,
// and a new operation needs its flags considered as well.
enum ggml_op
{
    GGML_OP_NONE = 0,
    GGML_OP_DUP,
    GGML_OP_ADD,
    GGML_OP_ADD_AND_TRIM,
    GGML_OP_ADD1,
    GGML_OP_ACC,
    GGML_OP_SUB,
    GGML_OP_MUL,
    GGML_OP_DIV,
    GGML_OP_SQR,
    GGML_OP_SQRT,
    GGML_OP_LOG,
    GGML_OP_SUM,
    GGML_OP_SUM_ROWS,
    GGML_OP_MEAN,
    GGML_OP_ARGMAX,
    GGML_OP_REPEAT,
    GGML_OP_REPEAT_BACK,
    GGML_OP_CONCAT,
    GGML_OP_SILU_BACK,
    GGML_OP_NORM,
    GGML_OP_RMS_NORM,
    GGML_OP_RMS_NORM_BACK,
    GGML_OP_GROUP_NORM,
    GGML_OP_MUL_MAT,
    GGML_OP_OUT_PROD,
    GGML_OP_SCALE,
    GGML_OP_SET,
    GGML_OP_CPY,
    GGML_OP_CONT,
    GGML_OP_RESHAPE,
    GGML_OP_VIEW,
    GGML_OP_PERMUTE,
    GGML_OP_TRANSPOSE,
    GGML_OP_GET_ROWS,
    GGML_OP_GET_ROWS_BACK,
    GGML_OP_DIAG,
    GGML_OP_DIAG_MASK_INF,
    GGML_OP_DIAG_MASK_ZERO,
    GGML_OP_SOFT_MAX,
    GGML_OP_SOFT_MAX_BACK,
    GGML_OP_ROPE,
    GGML_OP_ROPE_BACK,
    GGML_OP_ALIBI,
    GGML_OP_CLAMP,
    GGML_OP_CONV_1D,
    GGML_OP_CONV_1D_STAGE_0,
    GGML_OP_CONV_1D_STAGE_1,
    GGML_OP_CONV_1D_SMALL_KERN,
    GGML_OP_CONV_1D_SMALL_KERN_BACK_INPUT,
    GGML_OP_CONV_1D_SMALL_KERN_BACK_FILTER,
    GGML_OP_CONV_1D_SMALL_KERN_BACK_BIAS,
    GGML_OP_CONV_TRANSPOSE_1D,
    GGML_OP_CONV_2D,
    GGML_OP_CONV_2D_STAGE_0,
    GGML_OP_CONV_2D_STAGE_1,
    GGML_OP_CONV_TRANSPOSE_2D,
    GGML_OP_POOL_1D,
    GGML_OP_POOL_2D,
    GGML_OP_ADD_AND_TANH,
    GGML_OP_ADD_AND_TANH_BACK,
    GGML_OP_SPECIAL_ADAM_STEP,
    GGML_OP_UPSCALE,
    GGML_OP_FLASH_ATTN,
    GGML_OP_FLASH_FF,
    GGML_OP_FLASH_ATTN_BACK,
    GGML_OP_WIN_PART,
    GGML_OP_WIN_UNPART,
    GGML_OP_GET_REL_POS,
    GGML_OP_ADD_REL_POS,
    GGML_OP_UNARY,
    GGML_OP_MAP_UNARY,
    GGML_OP_MAP_BINARY,
    GGML_OP_MAP_CUSTOM1_F32,
    GGML_OP_MAP_CUSTOM2_F32,
    GGML_OP_MAP_CUSTOM3_F32,
    GGML_OP_MAP_CUSTOM1,
    GGML_OP_MAP_CUSTOM2,
    GGML_OP_MAP_CUSTOM3,
    GGML_OP_CROSS_ENTROPY_LOSS,
    GGML_OP_CROSS_ENTROPY_LOSS_BACK,
    GGML_OP_COUNT,
};

/** The kind of a pooling node, its op_params slot 0. */
enum ggml_op_pool
{
    GGML_OP_POOL_MAX = 0,
    GGML_OP_POOL_AVG = 1,
    GGML_OP_POOL_COUNT,
};

// Elementwise functions that share the single node kind GGML_OP_UNARY; ggml_unary takes the one to
// apply as an argument, so code that switches on op alone cannot tell them apart.
enum ggml_unary_op
{
    GGML_UNARY_OP_ABS = 0,
    GGML_UNARY_OP_SGN,
    GGML_UNARY_OP_NEG,
    GGML_UNARY_OP_STEP,
    GGML_UNARY_OP_TANH,
    GGML_UNARY_OP_ELU,
    GGML_UNARY_OP_RELU,
    GGML_UNARY_OP_GELU,
    GGML_UNARY_OP_GELU_QUICK,
    GGML_UNARY_OP_SILU,
};

// The passes of one node. INIT and FINALIZE are single-threaded steps before and after COMPUTE,
// which the node's threads run together; GGML_OP_HAS_INIT and GGML_OP_HAS_FINALIZE tell which
// operations need the outer two.
enum ggml_task_type
{
    GGML_TASK_INIT = 0,
    GGML_TASK_COMPUTE = 1,
    GGML_TASK_FINALIZE = 2,
};

// Which end of src the graph walk starts from. Either way a node's sources are listed before the
// node; only the order among independent branches changes.
enum ggml_cgraph_eval_order
{
    GGML_CGRAPH_EVAL_ORDER_LEFT_TO_RIGHT = 0,
    GGML_CGRAPH_EVAL_ORDER_RIGHT_TO_LEFT = 1,
};

// Incomplete here on purpose of the interface: users of this header can pass the pointer along but
// cannot look inside.
struct ggml_backend_buffer;

// One record serves as stored data, as graph node and as view. The shape is in ne and the byte
// strides in nb, while op, op_params and src say how the contents are produced. The record does
// not own what its pointers refer to; source and gradient tensors have to live as long as any
// graph that uses them.
struct ggml_tensor
{
    ggml_type type;
    ggml_backend_type backend;
    ggml_backend_buffer* buffer;
    int32_t n_dims;
    // Elements per dimension, innermost first, so ne[0] is the row length. Unused dimensions hold
    // 1, which lets loops run over four dimensions whatever n_dims says.
    int64_t ne[GGML_MAX_DIMS];
    // Byte strides: element (i0, i1, i2, i3) of an unquantised tensor lies at data + i0*nb[0] +
    // i1*nb[1] + i2*nb[2] + i3*nb[3]. Rows are padded, so nb[1] may exceed ne[0]*nb[0]: an f32 row
    // of 5 elements is padded to 8 and takes 32 bytes, not 20. Code that steps through a tensor as
    // one flat array would read the padding as values.
    size_t nb[GGML_MAX_DIMS];
    ggml_op op;
    int32_t op_params[GGML_MAX_OP_PARAMS / sizeof (int32_t)];
    bool is_param;
    // Tensor holding the gradient, of the same shape, or null when none is wanted.
    ggml_tensor* grad;
    ggml_tensor* src[GGML_MAX_SRC];
    int32_t perf_runs;
    int64_t perf_cycles;
    int64_t perf_time_us;
    // For a view, the tensor whose memory it shares, with data lying view_offs bytes into it; null
    // otherwise. Writing through a view changes the source.
    ggml_tensor* view_src;
    size_t view_offs;
    void* data;
    // Room for 63 characters and the terminating zero.
    char name[GGML_MAX_NAME];
    char padding[8]; // keeps the record a multiple of 16 bytes, so data stored after it stays aligned
};

struct ggml_scratch
{
    size_t offs;
    size_t size;
    void* data;
};

// Header of one allocation inside a context's buffer. offs and size describe the payload relative
// to the start of that buffer, and next links the headers in order of allocation. The padding
// makes the header 32 bytes with 64-bit pointers, so a payload placed directly after it keeps the
// 16-byte alignment.
struct ggml_object
{
    size_t offs;
    size_t size;
    ggml_object* next;
    char padding[8];
};

#define GGML_OBJECT_SIZE sizeof (ggml_object)

// An arena: objects are appended behind objects_end and are not released one by one, so pointers
// into it become invalid together when the context's memory goes. mem_size is fixed at ggml_init
// and has to cover headers and padding as well as tensor data.
struct ggml_context
{
    size_t mem_size;
    void* mem_buffer;
    // True when the context allocated its buffer itself and so must release it; a buffer passed to
    // ggml_init stays the caller's.
    bool mem_buffer_owned;
    // When set, new tensors get their record but no data memory, which suits measuring a graph or
    // placing its data elsewhere. Such tensors must be given data before anything reads or
    // computes them.
    bool no_alloc;
    bool no_alloc_save;
    int32_t n_objects;
    ggml_object* objects_begin;
    ggml_object* objects_end;
    // An optional second memory area for tensor data; the records themselves stay in the context's
    // own buffer. The two _save fields keep the caller's settings while a small tensor is briefly
    // forced into the context.
    ggml_scratch scratch;
    ggml_scratch scratch_save;
};

// A graph in execution order: each node comes after the nodes it reads. The arrays are held
// inline, so with 64-bit pointers the record takes about 352 KiB; that is a heavy load for a
// thread's stack, and copying one is not cheap.
struct ggml_cgraph
{
    int32_t n_nodes;
    int32_t n_leafs;
    ggml_tensor* nodes[GGML_MAX_NODES];
    // Runs parallel to nodes: grads[i] belongs to nodes[i] and may be null.
    ggml_tensor* grads[GGML_MAX_NODES];
    ggml_tensor* leafs[GGML_MAX_NODES];
    // The set of tensors already visited, keyed by address. It keeps a tensor that is reached
    // along several paths from being listed twice, and must start out as null pointers.
    ggml_tensor* hash_table[GGML_GRAPH_HASHTABLE_SIZE];
    ggml_cgraph_eval_order order;
    int32_t perf_runs;
    int64_t perf_cycles;
    int64_t perf_time_us;
};

// What one thread is told about its share of one node. ith runs from 0 to nth - 1, and type holds
// a ggml_task_type value. wdata is shared by the node's threads, so each must keep to its own part
// of it or only read what the INIT pass prepared.
struct ggml_compute_params
{
    int32_t type;
    int32_t ith;
    int32_t nth;
    size_t wsize;
    void* wdata;
    /** The node's item counter, shared by its threads and 0 when they start; null for one thread. */
    std::atomic<int32_t>* next_item = nullptr;
};

// Made by ggml_graph_plan for one particular graph, since n_tasks[i] is the thread count for
// nodes[i]; plan again after the graph changes. When work_size is not 0, the caller points
// work_data at that many bytes before computing and keeps them until the compute returns.
struct ggml_cplan
{
    size_t work_size;
    uint8_t* work_data;
    int32_t n_threads;
    int32_t n_tasks[GGML_MAX_NODES];
    // Optional; returning true asks the compute to stop early, in which case later nodes hold no
    // valid results.
    bool (*abort_callback) (void* data);
    void* abort_callback_data;
};

typedef void (*ggml_to_float_t) (const void* x, float* y, int n);
typedef void (*ggml_from_float_t) (const float* x, void* y, int n);
typedef void (*ggml_vec_dot_t) (int n, float* s, const void* x, const void* y);

// Storage and conversion rules of one element type. Sizes go by block: with a blck_size of 32 and
// a type_size of 18, 64 elements take 64 / 32 * 18 = 36 bytes. Dividing type_size by blck_size in
// integers first would give 0.
struct ggml_type_traits_t
{
    const char* type_name;
    int blck_size;
    size_t type_size;
    bool is_quantized;
    ggml_to_float_t to_float;
    ggml_from_float_t from_float;
    ggml_from_float_t from_float_reference;
    ggml_vec_dot_t vec_dot;
    // The type vec_dot expects for its second operand, which may differ from the type described
    // here; a matrix product converts its second source to it beforehand.
    ggml_type vec_dot_type;
};

/** User functions of the map operations. */
typedef void (*ggml_unary_op_f32_t) (const int n, float* dst, const float* a);
typedef void (*ggml_binary_op_f32_t) (const int n, float* dst, const float* a, const float* b);
typedef void (*ggml_custom1_op_f32_t) (ggml_tensor* dst, const ggml_tensor* a);
typedef void (*ggml_custom2_op_f32_t) (ggml_tensor* dst, const ggml_tensor* a, const ggml_tensor* b);
typedef void (*ggml_custom3_op_f32_t) (ggml_tensor* dst, const ggml_tensor* a, const ggml_tensor* b,
                                       const ggml_tensor* c);
// Unlike the _f32 variants above, these receive ith and nth and may run on several threads at
// once, so the function must divide the work itself and treat userdata as shared.
typedef void (*ggml_custom1_op_t) (ggml_tensor* dst, const ggml_tensor* a, int ith, int nth, void* userdata);
typedef void (*ggml_custom2_op_t) (ggml_tensor* dst, const ggml_tensor* a, const ggml_tensor* b, int ith, int nth,
                                   void* userdata);
typedef void (*ggml_custom3_op_t) (ggml_tensor* dst, const ggml_tensor* a, const ggml_tensor* b, const ggml_tensor* c,
                                   int ith, int nth, void* userdata);

// Assertions -------------------------------------------------------------------------------------------------------

/**
    What a failed assertion does after its report is on standard error. The default aborts; a host embedding the
    engine may install one that unwinds instead. A handler that returns still ends in abort().
*/
typedef void (*ggml_assert_handler_t) (const char* report);
ggml_assert_handler_t ggml_set_assert_handler (ggml_assert_handler_t handler);
[[noreturn]] void ggml_assert_failed (const char* file, int line, const char* condition);

// The do/while wrapper makes the macro one statement, so it can stand in an if without braces
// before an else. The condition is evaluated once in every build type, as no NDEBUG switch removes
// it.
#define GGML_ASSERT(x)                                                                                                 \
    do                                                                                                                 \
    {                                                                                                                  \
        if (! (x))                                                                                                     \
            ggml_assert_failed (__FILE__, __LINE__, #x);                                                               \
    } while (0)

// Half floats and type traits --------------------------------------------------------------------------------------

extern float ggml_table_f32_f16[1 << 16];
// These tables are indexed by the bit pattern of a half float, one entry for each of the 65536
// patterns, and give the function value as a half float too. An f32 argument is rounded to half
// precision first, so the results are approximate.
extern ggml_fp16_t ggml_table_gelu_f16[1 << 16];
extern ggml_fp16_t ggml_table_gelu_quick_f16[1 << 16];
extern ggml_fp16_t ggml_table_silu_f16[1 << 16];
extern ggml_fp16_t ggml_table_exp_f16[1 << 16];

ggml_fp16_t ggml_fp32_to_fp16 (float x);
/** Exact: a lookup in ggml_table_f32_f16, which the first ggml_init of the process fills. */
float ggml_fp16_to_fp32 (ggml_fp16_t h);

ggml_type_traits_t ggml_internal_get_type_traits (ggml_type type);
const char* ggml_type_name (ggml_type type);
size_t ggml_type_size (ggml_type type);
int ggml_blck_size (ggml_type type);
bool ggml_is_quantized (ggml_type type);

/** Per-operation pass flags, filled on the first ggml_init. */
extern bool GGML_OP_HAS_INIT[GGML_OP_COUNT];
extern bool GGML_OP_HAS_FINALIZE[GGML_OP_COUNT];

// Contexts and tensors ---------------------------------------------------------------------------------------------

ggml_context* ggml_init (size_t mem_size, void* mem_buffer, bool no_alloc);
void ggml_free (ggml_context* ctx);
size_t ggml_used_mem (const ggml_context* ctx);
ggml_scratch ggml_set_scratch (ggml_context* ctx, ggml_scratch scratch);

// The common route for creating tensors. With a view_src the new record points view_offs bytes
// into that tensor's data instead of receiving memory of its own.
ggml_tensor* ggml_new_tensor_impl (ggml_context* ctx, ggml_type type, int n_dims, const int64_t* ne,
                                   ggml_tensor* view_src, size_t view_offs);
ggml_tensor* ggml_new_tensor (ggml_context* ctx, ggml_type type, int n_dims, const int64_t* ne);
ggml_tensor* ggml_new_tensor_1d (ggml_context* ctx, ggml_type type, int64_t ne0);
ggml_tensor* ggml_new_tensor_2d (ggml_context* ctx, ggml_type type, int64_t ne0, int64_t ne1);
ggml_tensor* ggml_new_tensor_3d (ggml_context* ctx, ggml_type type, int64_t ne0, int64_t ne1, int64_t ne2);
ggml_tensor* ggml_new_tensor_4d (ggml_context* ctx, ggml_type type, int64_t ne0, int64_t ne1, int64_t ne2, int64_t ne3);
// Copies type and shape only; the new tensor's contents are not set. ggml_view_tensor, in
// contrast, shares the contents of src.
ggml_tensor* ggml_dup_tensor (ggml_context* ctx, const ggml_tensor* src);
ggml_tensor* ggml_view_tensor (ggml_context* ctx, ggml_tensor* src);
ggml_tensor* ggml_new_f32 (ggml_context* ctx, float value);
// Marks a tensor as trainable and gives it a gradient tensor. Call it before building operations
// on the tensor, because an operation decides from its sources' gradients whether its own result
// needs one.
void ggml_set_param (ggml_context* ctx, ggml_tensor* tensor);

size_t ggml_element_size (const ggml_tensor* tensor);
int64_t ggml_nelements (const ggml_tensor* tensor);
int64_t ggml_nrows (const ggml_tensor* tensor);
size_t ggml_nbytes (const ggml_tensor* tensor);
/** Bytes of one row in the engine's layout: padded to 4 elements (8 for f16), by whole blocks for quantised types. */
size_t ggml_row_size (ggml_type type, int64_t ne0);
bool ggml_is_contiguous (const ggml_tensor* tensor);
bool ggml_is_contiguous_except_dim_1 (const ggml_tensor* tensor);
bool ggml_is_padded_1d (const ggml_tensor* tensor);
// Tells by the strides, not the shape: after a transpose nb[0] is larger than nb[1].
bool ggml_is_transposed (const ggml_tensor* tensor);
bool ggml_are_same_shape (const ggml_tensor* a, const ggml_tensor* b);
// True when each dimension of b is a multiple of the same one in a: ne (1, 4) can be repeated to
// (3, 8), but not to (3, 6). The _rows form also wants equal row lengths.
bool ggml_can_repeat (const ggml_tensor* a, const ggml_tensor* b);
bool ggml_can_repeat_rows (const ggml_tensor* a, const ggml_tensor* b);
bool ggml_is_scalar (const ggml_tensor* tensor);
bool ggml_is_vector (const ggml_tensor* tensor);
bool ggml_is_matrix (const ggml_tensor* tensor);
/** a.ne[1] = b.ne[1], and b.ne[2], b.ne[3] multiples of a's. */
bool ggml_can_out_prod (const ggml_tensor* a, const ggml_tensor* b);
/** a.ne[0] = b.ne[0], and b.ne[2], b.ne[3] multiples of a's. */
bool ggml_can_mul_mat (const ggml_tensor* a, const ggml_tensor* b);

ggml_tensor* ggml_set_f32 (ggml_tensor* tensor, float value);
float ggml_get_f32_nd (const ggml_tensor* tensor, int i0, int i1, int i2, int i3);
// The const covers the record only; the element that its data pointer leads to is written.
void ggml_set_f32_nd (const ggml_tensor* tensor, int i0, int i1, int i2, int i3, float value);
// Takes no index, so it can reach only one fixed element; use ggml_get_f32_nd for others.
float ggml_get_f32_1d (const ggml_tensor* tensor);
void ggml_set_f32_1d (const ggml_tensor* tensor, float value);

// The format attribute has the compiler check the arguments against fmt, as it does for printf.
ggml_tensor* ggml_format_name (ggml_tensor* tensor, const char* fmt, ...) __attribute__ ((format (printf, 2, 3)));
ggml_tensor* ggml_set_name (ggml_tensor* tensor, const char* name);
const char* ggml_get_name (const ggml_tensor* tensor);

// Operations -------------------------------------------------------------------------------------------------------

ggml_tensor* ggml_add (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b);
ggml_tensor* ggml_add1 (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b);
ggml_tensor* ggml_sub (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b);
ggml_tensor* ggml_mul (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b);
ggml_tensor* ggml_div (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b);
ggml_tensor* ggml_sqr (ggml_context* ctx, ggml_tensor* a);
ggml_tensor* ggml_sum (ggml_context* ctx, ggml_tensor* a);
ggml_tensor* ggml_mean (ggml_context* ctx, ggml_tensor* a);
ggml_tensor* ggml_repeat (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b);
ggml_tensor* ggml_repeat_back (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b);
// Expects ggml_can_out_prod to hold. The shared dimension ne[1] is summed away: a of ne (3, 5) and
// b of ne (2, 5) give ne (3, 2).
ggml_tensor* ggml_out_prod (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b);
ggml_tensor* ggml_scale_impl (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, bool inplace);
ggml_tensor* ggml_cont (ggml_context* ctx, ggml_tensor* a);
ggml_tensor* ggml_reshape (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b);
ggml_tensor* ggml_reshape_4d (ggml_context* ctx, ggml_tensor* a, int64_t ne0, int64_t ne1, int64_t ne2, int64_t ne3);
ggml_tensor* ggml_view_impl (ggml_context* ctx, ggml_tensor* a, int n_dims, const int64_t* ne, size_t offset);
// The strides and the offset are in bytes, not elements: skipping the first 4 columns of an f32
// tensor takes an offset of 16. Pass the source's own nb values to keep its row padding.
ggml_tensor* ggml_view_4d (ggml_context* ctx, ggml_tensor* a, int64_t ne0, int64_t ne1, int64_t ne2, int64_t ne3,
                           size_t nb1, size_t nb2, size_t nb3, size_t offset);
// Each axis argument says where that source dimension goes. For ne (2, 3, 4, 5) and axes 1, 2, 0,
// 3 the result has ne (4, 2, 3, 5). Only ne and nb are rearranged while the data stays shared, so
// a user that needs contiguous rows has to go through ggml_cont.
ggml_tensor* ggml_permute (ggml_context* ctx, ggml_tensor* a, int axis0, int axis1, int axis2, int axis3);
ggml_tensor* ggml_transpose (ggml_context* ctx, ggml_tensor* a);
ggml_tensor* ggml_diag_mask_zero (ggml_context* ctx, ggml_tensor* a, int n_past);
ggml_tensor* ggml_unary (ggml_context* ctx, ggml_tensor* a, ggml_unary_op op);
ggml_tensor* ggml_silu_back (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b);
ggml_tensor* ggml_rms_norm_back (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, float eps);
ggml_tensor* ggml_soft_max_back (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b);
ggml_tensor* ggml_get_rows_back (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, ggml_tensor* c);
ggml_tensor* ggml_rope (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, int n_dims, int mode, int n_ctx,
                        float freq_base, float freq_scale, float xpos_base, bool xpos_down);
// Undoes the rotation of ggml_rope for gradients, so it must be given the same settings as the
// forward call; any difference would turn the gradient by the wrong angle.
ggml_tensor* ggml_rope_back (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, int n_dims, int mode, int n_ctx,
                             float freq_base, float freq_scale, float xpos_base, bool xpos_down);
ggml_tensor* ggml_flash_attn_back (ggml_context* ctx, ggml_tensor* q, ggml_tensor* k, ggml_tensor* v, ggml_tensor* d,
                                   bool masked);
ggml_tensor* ggml_cross_entropy_loss_back (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, ggml_tensor* c);

ggml_tensor* ggml_add_and_trim (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, int output_len);
ggml_tensor* ggml_acc (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, size_t nb1, size_t nb2, size_t nb3,
                       size_t offset, bool zero_out_accumulator);
ggml_tensor* ggml_conv_1d_small_kern (ggml_context* ctx, ggml_tensor* filter, ggml_tensor* signal, ggml_tensor* bias,
                                      ggml_tensor* inject_signal, bool apply_tanh, int d0, int output_len);
ggml_tensor* ggml_conv_1d_small_kern_back_input (ggml_context* ctx, ggml_tensor* filter, ggml_tensor* gradient, int d0);
/** The input gradient added onto preset, whose rows lie at the ends of the gradient's rows (zeros before them). */
ggml_tensor* ggml_conv_1d_small_kern_back_input_onto (ggml_context* ctx, ggml_tensor* filter, ggml_tensor* gradient,
                                                      int d0, ggml_tensor* preset);
// The filter is not an argument here, so its length has to be passed as nk to fix the shape of the
// result.
ggml_tensor* ggml_conv_1d_small_kern_back_filter (ggml_context* ctx, ggml_tensor* signal, ggml_tensor* gradient,
                                                  int64_t nk, int d0);
ggml_tensor* ggml_conv_1d_small_kern_back_bias (ggml_context* ctx, ggml_tensor* gradient);
ggml_tensor* ggml_add_and_tanh_back (ggml_context* ctx, ggml_tensor* y, ggml_tensor* g);
/** Appends one Adam step per parameter node of a finished backward graph; the graph must have room for them. */
void addAdamStepNodes (ggml_context* ctx, ggml_cgraph* graph);

// Graphs -----------------------------------------------------------------------------------------------------------

/** Signals "full" from ggml_hash_find. */
#define GGML_GRAPH_HASHTABLE_FULL ((size_t) GGML_GRAPH_HASHTABLE_SIZE)

// Returns the slot of p or, when p is absent, the empty slot where it would go, so a valid index
// alone does not prove that p is present. Compare with GGML_GRAPH_HASHTABLE_FULL, which is one
// past the last index, before using the result.
size_t ggml_hash_find (ggml_tensor* const* hash_table, const ggml_tensor* p);
// Returns true when p was already in the table, which is how the graph walk knows to skip it.
bool ggml_hash_insert (ggml_tensor** hash_table, ggml_tensor* p);
bool ggml_hash_contains (ggml_tensor* const* hash_table, const ggml_tensor* p);

// Goes depth first through the sources and appends the tensor itself afterwards; this is what puts
// nodes into execution order.
void ggml_visit_parents (ggml_cgraph* cgraph, ggml_tensor* node);
// Adds to what the graph already holds, so several outputs can share one graph and their common
// parts are listed once.
void ggml_build_forward_expand (ggml_cgraph* cgraph, ggml_tensor* tensor);
// Needs gf to be complete. It goes through gf's nodes from last to first, so a tensor's gradient
// has collected the contributions of its users before being passed on to its own sources, and then
// expands gb with the parameters' gradients.
void ggml_build_backward_expand (ggml_context* ctx, ggml_cgraph* gf, ggml_cgraph* gb);

// CPU compute ------------------------------------------------------------------------------------------------------

ggml_cplan ggml_graph_plan (ggml_cgraph* cgraph, int n_threads);
void ggml_graph_compute (ggml_cgraph* cgraph, ggml_cplan* cplan);
// Runs one pass of a single node for one thread; the node's sources must have been computed
// already.
void ggml_compute_forward (ggml_compute_params* params, ggml_tensor* tensor);
bool ggml_compute_forward_mul_mat_use_blas (const ggml_tensor* src0, const ggml_tensor* src1, const ggml_tensor* dst);
