"""The cases of the emulated Arm Neon operations test: each row of the emulated-operation
table with the ACLE intrinsics it stands for, the immediates to try, and the inputs chosen
for it.

A case is one row at one immediate with one intrinsic's types: the module calls the row by
name with the immediate, the harness calls the intrinsic with the same immediate in its
place (a lane number, a shift count, both lanes of a copy). Immediates: the first and last
lane; the smallest, a middle and the largest shift count. Fixed inputs per case: saturation
edges (a = -1 or 0 with MIN in the other operands, MIN and MAX everywhere), NaN and infinity
pairs, a fused multiply-add that a second rounding would change, edges in the first and last
lanes, and random lanes.
"""
import random
import re

# Types as <kind><bits>[x<lanes>]: s16x4 is int16x4_t, u64 is uint64_t, f16x8 float16x8_t.
C_KIND = {"s": "int", "u": "uint", "f": "float"}
FLOAT_LLVM = {16: "half", 32: "float", 64: "double"}


class Type:
    def __init__(self, text):
        match = re.match(r"^([suf])(\d+)(?:x(\d+))?$", text)
        self.kind, self.bits = match.group(1), int(match.group(2))
        self.lanes = int(match.group(3)) if match.group(3) else 0
        self.c = "%s%d%s_t" % (C_KIND[self.kind], self.bits,
                               "x%d" % self.lanes if self.lanes else "")
        element = FLOAT_LLVM[self.bits] if self.kind == "f" else "i%d" % self.bits
        self.llvm = "<%d x %s>" % (self.lanes, element) if self.lanes else element

    def count(self):
        return self.lanes or 1


# Immediate kinds: how the row's immediate is made and where the intrinsic takes it.
#   lane K      the last argument is a lane of argument K (for dot products a 32-bit group)
#   shift LO HI the last argument is a count from LO to HI
#   copy        vcopy: (a, lane of a, b, lane of b), the row's immediate lane_b << 4 | lane_a
#   dup         vdup: (a, lane), the row's immediate result lanes << 4 | lane
#   ext         vext: (a, b, first lane)
#   none        no immediate
LANES = ("lane", 1)
LANES3 = ("lane", 2)

# (row, immediate kind, [(intrinsic, result, arguments)]).
ROWS = [
    ("emulated.vcopy.lane", ("copy",), [
        ("vcopy_lane_s8", "s8x8", "s8x8 s8x8"), ("vcopyq_laneq_u8", "u8x16", "u8x16 u8x16"),
        ("vcopy_laneq_s16", "s16x4", "s16x4 s16x8"), ("vcopyq_lane_u32", "u32x4", "u32x4 u32x2"),
        ("vcopyq_laneq_s64", "s64x2", "s64x2 s64x2"), ("vcopy_lane_f32", "f32x2", "f32x2 f32x2"),
        ("vcopyq_laneq_f64", "f64x2", "f64x2 f64x2"), ("vcopy_lane_f64", "f64x1", "f64x1 f64x1")]),
    ("emulated.vdup.lane", ("dup",), [
        ("vdup_lane_s8", "s8x8", "s8x8"), ("vdupq_laneq_u8", "u8x16", "u8x16"),
        ("vdupq_lane_s16", "s16x8", "s16x4"), ("vdup_laneq_u16", "u16x4", "u16x8"),
        ("vdup_lane_s32", "s32x2", "s32x2"), ("vdupq_laneq_f32", "f32x4", "f32x4"),
        ("vdupq_lane_f64", "f64x2", "f64x1"), ("vdup_laneq_s64", "s64x1", "s64x2"),
        ("vdup_lane_f16", "f16x4", "f16x4"), ("vdupq_laneq_f16", "f16x8", "f16x8")]),
    ("emulated.vcvth.h2s.n", ("shift", 1, 16), [("vcvth_n_s16_f16", "s16", "f16")]),
    ("emulated.vcvth.h2u.n", ("shift", 1, 16), [("vcvth_n_u16_f16", "u16", "f16")]),
    ("emulated.vcvth.s2h.n", ("shift", 1, 16), [("vcvth_n_f16_s16", "f16", "s16")]),
    ("emulated.vcvth.u2h.n", ("shift", 1, 16), [("vcvth_n_f16_u16", "f16", "u16")]),
    ("emulated.vcvth.h2u", ("none",), [("vcvth_u16_f16", "u16", "f16")]),
    ("emulated.vext", ("ext",), [
        ("vext_s8", "s8x8", "s8x8 s8x8"), ("vextq_u8", "u8x16", "u8x16 u8x16"),
        ("vext_s16", "s16x4", "s16x4 s16x4"), ("vextq_s32", "s32x4", "s32x4 s32x4"),
        ("vextq_u64", "u64x2", "u64x2 u64x2"), ("vext_f32", "f32x2", "f32x2 f32x2"),
        ("vextq_f64", "f64x2", "f64x2 f64x2"), ("vextq_f16", "f16x8", "f16x8 f16x8")]),
    ("emulated.vsra", ("shift", 1, "W"), [
        ("vsra_n_s8", "s8x8", "s8x8 s8x8"), ("vsraq_n_s16", "s16x8", "s16x8 s16x8"),
        ("vsra_n_s32", "s32x2", "s32x2 s32x2"), ("vsraq_n_s64", "s64x2", "s64x2 s64x2"),
        ("vsra_n_s64", "s64x1", "s64x1 s64x1"), ("vsrad_n_s64", "s64", "s64 s64")]),
    ("emulated.vrsrad.n", ("shift", 1, 64), [("vrsrad_n_s64", "s64", "s64 s64")]),
    ("emulated.vursrad.n", ("shift", 1, 64), [("vrsrad_n_u64", "u64", "u64 u64")]),
    ("emulated.vsli.scalar.n", ("shift", 0, 63), [
        ("vslid_n_s64", "s64", "s64 s64"), ("vslid_n_u64", "u64", "u64 u64")]),
    ("emulated.vsri.scalar.n", ("shift", 1, 64), [
        ("vsrid_n_s64", "s64", "s64 s64"), ("vsrid_n_u64", "u64", "u64 u64")]),
    ("emulated.vfma.lane", LANES3, [
        ("vfma_lane_f32", "f32x2", "f32x2 f32x2 f32x2"),
        ("vfmaq_laneq_f32", "f32x4", "f32x4 f32x4 f32x4"),
        ("vfma_laneq_f32", "f32x2", "f32x2 f32x2 f32x4"),
        ("vfmaq_lane_f64", "f64x2", "f64x2 f64x2 f64x1"),
        ("vfma_laneq_f64", "f64x1", "f64x1 f64x1 f64x2"),
        ("vfma_lane_f16", "f16x4", "f16x4 f16x4 f16x4"),
        ("vfmaq_laneq_f16", "f16x8", "f16x8 f16x8 f16x8")]),
    ("emulated.vfmas.lane", LANES3, [
        ("vfmas_lane_f32", "f32", "f32 f32 f32x2"), ("vfmas_laneq_f32", "f32", "f32 f32 f32x4"),
        ("vfmad_laneq_f64", "f64", "f64 f64 f64x2"), ("vfmah_lane_f16", "f16", "f16 f16 f16x4")]),
    ("emulated.vfms.lane", LANES3, [
        ("vfms_lane_f32", "f32x2", "f32x2 f32x2 f32x2"),
        ("vfmsq_laneq_f64", "f64x2", "f64x2 f64x2 f64x2"),
        ("vfms_laneq_f16", "f16x4", "f16x4 f16x4 f16x8")]),
    ("emulated.vfmss.lane", LANES3, [
        ("vfmss_lane_f32", "f32", "f32 f32 f32x2"), ("vfmsd_laneq_f64", "f64", "f64 f64 f64x2"),
        ("vfmsh_lane_f16", "f16", "f16 f16 f16x4")]),
    ("emulated.vmul.lane", LANES, [
        ("vmul_lane_s16", "s16x4", "s16x4 s16x4"), ("vmulq_laneq_u16", "u16x8", "u16x8 u16x8"),
        ("vmul_laneq_s32", "s32x2", "s32x2 s32x4"), ("vmulq_lane_u32", "u32x4", "u32x4 u32x2")]),
    ("emulated.vmuls.lane", LANES, [
        ("vmuls_lane_f32", "f32", "f32 f32x2"), ("vmuls_laneq_f32", "f32", "f32 f32x4"),
        ("vmuld_laneq_f64", "f64", "f64 f64x2"), ("vmuld_lane_f64", "f64", "f64 f64x1"),
        ("vmulh_lane_f16", "f16", "f16 f16x4")]),
    ("emulated.vfmul.lane", LANES, [
        ("vmul_lane_f32", "f32x2", "f32x2 f32x2"), ("vmulq_laneq_f32", "f32x4", "f32x4 f32x4"),
        ("vmulq_lane_f64", "f64x2", "f64x2 f64x1"), ("vmul_laneq_f64", "f64x1", "f64x1 f64x2"),
        ("vmul_lane_f16", "f16x4", "f16x4 f16x4"), ("vmulq_laneq_f16", "f16x8", "f16x8 f16x8")]),
    ("emulated.vmull.lane", LANES, [
        ("vmull_lane_s16", "s32x4", "s16x4 s16x4"), ("vmull_laneq_s16", "s32x4", "s16x4 s16x8"),
        ("vmull_lane_s32", "s64x2", "s32x2 s32x2"), ("vmull_laneq_s32", "s64x2", "s32x2 s32x4")]),
    ("emulated.vumull.lane", LANES, [
        ("vmull_lane_u16", "u32x4", "u16x4 u16x4"), ("vmull_laneq_u32", "u64x2", "u32x2 u32x4")]),
    ("emulated.vmulx.lane", LANES, [
        ("vmulx_lane_f32", "f32x2", "f32x2 f32x2"), ("vmulxq_laneq_f32", "f32x4", "f32x4 f32x4"),
        ("vmulxq_lane_f64", "f64x2", "f64x2 f64x1"), ("vmulx_laneq_f64", "f64x1", "f64x1 f64x2"),
        ("vmulx_lane_f16", "f16x4", "f16x4 f16x4"), ("vmulxq_laneq_f16", "f16x8", "f16x8 f16x8")]),
    ("emulated.vmulxs.lane", LANES, [
        ("vmulxs_lane_f32", "f32", "f32 f32x2"), ("vmulxs_laneq_f32", "f32", "f32 f32x4"),
        ("vmulxd_laneq_f64", "f64", "f64 f64x2"), ("vmulxd_lane_f64", "f64", "f64 f64x1"),
        ("vmulxh_lane_f16", "f16", "f16 f16x4"), ("vmulxh_laneq_f16", "f16", "f16 f16x8")]),
    ("emulated.vqdmulh.lane", LANES, [
        ("vqdmulh_lane_s16", "s16x4", "s16x4 s16x4"),
        ("vqdmulhq_laneq_s16", "s16x8", "s16x8 s16x8"),
        ("vqdmulh_laneq_s32", "s32x2", "s32x2 s32x4"),
        ("vqdmulhq_lane_s32", "s32x4", "s32x4 s32x2")]),
    ("emulated.vqdmulh.lane.scalar", LANES, [
        ("vqdmulhh_lane_s16", "s16", "s16 s16x4"), ("vqdmulhh_laneq_s16", "s16", "s16 s16x8"),
        ("vqdmulhs_lane_s32", "s32", "s32 s32x2")]),
    ("emulated.vqdmulhs.lane", LANES, [
        ("vqdmulhs_lane_s32", "s32", "s32 s32x2"), ("vqdmulhs_laneq_s32", "s32", "s32 s32x4")]),
    ("emulated.vqrdmulh.lane", LANES, [
        ("vqrdmulh_lane_s16", "s16x4", "s16x4 s16x4"),
        ("vqrdmulhq_laneq_s16", "s16x8", "s16x8 s16x8"),
        ("vqrdmulh_laneq_s32", "s32x2", "s32x2 s32x4"),
        ("vqrdmulhq_lane_s32", "s32x4", "s32x4 s32x2")]),
    ("emulated.vqrdmulh.lane.scalar", LANES, [
        ("vqrdmulhh_lane_s16", "s16", "s16 s16x4"), ("vqrdmulhh_laneq_s16", "s16", "s16 s16x8"),
        ("vqrdmulhs_laneq_s32", "s32", "s32 s32x4")]),
    ("emulated.vqrdmulhs.lane", LANES, [
        ("vqrdmulhs_lane_s32", "s32", "s32 s32x2"), ("vqrdmulhs_laneq_s32", "s32", "s32 s32x4")]),
    ("emulated.vqdmull.lane", LANES, [
        ("vqdmull_lane_s16", "s32x4", "s16x4 s16x4"), ("vqdmull_laneq_s16", "s32x4", "s16x4 s16x8"),
        ("vqdmull_lane_s32", "s64x2", "s32x2 s32x2"),
        ("vqdmull_laneq_s32", "s64x2", "s32x2 s32x4")]),
    ("emulated.vqdmulls.lane", LANES, [
        ("vqdmulls_lane_s32", "s64", "s32 s32x2"), ("vqdmulls_laneq_s32", "s64", "s32 s32x4")]),
    ("emulated.vqdmullh.lane", LANES, [
        ("vqdmullh_lane_s16", "s32", "s16 s16x4"), ("vqdmullh_laneq_s16", "s32", "s16 s16x8")]),
    ("emulated.vqdmull.high.lane", LANES, [
        ("vqdmull_high_lane_s16", "s32x4", "s16x8 s16x4"),
        ("vqdmull_high_laneq_s32", "s64x2", "s32x4 s32x4")]),
    ("emulated.vmull.high.lane", LANES, [
        ("vmull_high_lane_s16", "s32x4", "s16x8 s16x4"),
        ("vmull_high_laneq_s32", "s64x2", "s32x4 s32x4")]),
    ("emulated.vumull.high.lane", LANES, [
        ("vmull_high_lane_u16", "u32x4", "u16x8 u16x4"),
        ("vmull_high_laneq_u32", "u64x2", "u32x4 u32x4")]),
    ("emulated.vmla.lane", LANES3, [
        ("vmla_lane_s16", "s16x4", "s16x4 s16x4 s16x4"),
        ("vmlaq_laneq_u16", "u16x8", "u16x8 u16x8 u16x8"),
        ("vmla_laneq_s32", "s32x2", "s32x2 s32x2 s32x4"),
        ("vmlaq_lane_u32", "u32x4", "u32x4 u32x4 u32x2")]),
    ("emulated.vmlal.lane", LANES3, [
        ("vmlal_lane_s16", "s32x4", "s32x4 s16x4 s16x4"),
        ("vmlal_laneq_s32", "s64x2", "s64x2 s32x2 s32x4")]),
    ("emulated.vumlal.lane", LANES3, [
        ("vmlal_lane_u16", "u32x4", "u32x4 u16x4 u16x4"),
        ("vmlal_laneq_u32", "u64x2", "u64x2 u32x2 u32x4")]),
    ("emulated.vqdmlal.lane", LANES3, [
        ("vqdmlal_lane_s16", "s32x4", "s32x4 s16x4 s16x4"),
        ("vqdmlal_laneq_s32", "s64x2", "s64x2 s32x2 s32x4")]),
    ("emulated.vqdmlals.lane", LANES3, [
        ("vqdmlals_lane_s32", "s64", "s64 s32 s32x2"),
        ("vqdmlals_laneq_s32", "s64", "s64 s32 s32x4")]),
    ("emulated.vqdmlalh.lane", LANES3, [
        ("vqdmlalh_lane_s16", "s32", "s32 s16 s16x4"),
        ("vqdmlalh_laneq_s16", "s32", "s32 s16 s16x8")]),
    ("emulated.vqdmlsl.lane", LANES3, [
        ("vqdmlsl_lane_s16", "s32x4", "s32x4 s16x4 s16x4"),
        ("vqdmlsl_laneq_s32", "s64x2", "s64x2 s32x2 s32x4")]),
    ("emulated.vqdmlsls.lane", LANES3, [
        ("vqdmlsls_lane_s32", "s64", "s64 s32 s32x2"),
        ("vqdmlsls_laneq_s32", "s64", "s64 s32 s32x4")]),
    ("emulated.vqdmlslh.lane", LANES3, [
        ("vqdmlslh_lane_s16", "s32", "s32 s16 s16x4"),
        ("vqdmlslh_laneq_s16", "s32", "s32 s16 s16x8")]),
    ("emulated.vqrdmlah.lane", LANES3, [
        ("vqrdmlah_lane_s16", "s16x4", "s16x4 s16x4 s16x4"),
        ("vqrdmlahq_laneq_s16", "s16x8", "s16x8 s16x8 s16x8"),
        ("vqrdmlah_laneq_s32", "s32x2", "s32x2 s32x2 s32x4"),
        ("vqrdmlahq_lane_s32", "s32x4", "s32x4 s32x4 s32x2")]),
    ("emulated.vqrdmlahs.lane", LANES3, [
        ("vqrdmlahs_lane_s32", "s32", "s32 s32 s32x2"),
        ("vqrdmlahs_laneq_s32", "s32", "s32 s32 s32x4")]),
    ("emulated.vqrdmlahh.lane", LANES3, [
        ("vqrdmlahh_lane_s16", "s16", "s16 s16 s16x4"),
        ("vqrdmlahh_laneq_s16", "s16", "s16 s16 s16x8")]),
    ("emulated.vqrdmlsh.lane", LANES3, [
        ("vqrdmlsh_lane_s16", "s16x4", "s16x4 s16x4 s16x4"),
        ("vqrdmlshq_laneq_s16", "s16x8", "s16x8 s16x8 s16x8"),
        ("vqrdmlsh_laneq_s32", "s32x2", "s32x2 s32x2 s32x4"),
        ("vqrdmlshq_lane_s32", "s32x4", "s32x4 s32x4 s32x2")]),
    ("emulated.vqrdmlshs.lane", LANES3, [
        ("vqrdmlshs_lane_s32", "s32", "s32 s32 s32x2"),
        ("vqrdmlshs_laneq_s32", "s32", "s32 s32 s32x4")]),
    ("emulated.vqrdmlshh.lane", LANES3, [
        ("vqrdmlshh_lane_s16", "s16", "s16 s16 s16x4"),
        ("vqrdmlshh_laneq_s16", "s16", "s16 s16 s16x8")]),
    ("emulated.vqdmlal.high.lane", LANES3, [
        ("vqdmlal_high_lane_s16", "s32x4", "s32x4 s16x8 s16x4"),
        ("vqdmlal_high_laneq_s32", "s64x2", "s64x2 s32x4 s32x4")]),
    ("emulated.vqdmlsl.high.lane", LANES3, [
        ("vqdmlsl_high_lane_s16", "s32x4", "s32x4 s16x8 s16x4"),
        ("vqdmlsl_high_laneq_s32", "s64x2", "s64x2 s32x4 s32x4")]),
    ("emulated.vmlal.high.lane", LANES3, [
        ("vmlal_high_lane_s16", "s32x4", "s32x4 s16x8 s16x4"),
        ("vmlal_high_laneq_s32", "s64x2", "s64x2 s32x4 s32x4")]),
    ("emulated.vumlal.high.lane", LANES3, [
        ("vmlal_high_lane_u16", "u32x4", "u32x4 u16x8 u16x4"),
        ("vmlal_high_laneq_u32", "u64x2", "u64x2 u32x4 u32x4")]),
    ("emulated.vfmla.lane", LANES3, [
        ("vmla_lane_f32", "f32x2", "f32x2 f32x2 f32x2"),
        ("vmlaq_laneq_f32", "f32x4", "f32x4 f32x4 f32x4"),
        ("vmla_laneq_f32", "f32x2", "f32x2 f32x2 f32x4")]),
    ("emulated.vmls.lane", LANES3, [
        ("vmls_lane_s16", "s16x4", "s16x4 s16x4 s16x4"),
        ("vmlsq_laneq_u32", "u32x4", "u32x4 u32x4 u32x4")]),
    ("emulated.vmlsl.lane", LANES3, [
        ("vmlsl_lane_s16", "s32x4", "s32x4 s16x4 s16x4"),
        ("vmlsl_laneq_s32", "s64x2", "s64x2 s32x2 s32x4")]),
    ("emulated.vumlsl.lane", LANES3, [
        ("vmlsl_lane_u16", "u32x4", "u32x4 u16x4 u16x4"),
        ("vmlsl_laneq_u32", "u64x2", "u64x2 u32x2 u32x4")]),
    ("emulated.vmlsl.high.lane", LANES3, [
        ("vmlsl_high_lane_s16", "s32x4", "s32x4 s16x8 s16x4"),
        ("vmlsl_high_laneq_s32", "s64x2", "s64x2 s32x4 s32x4")]),
    ("emulated.vumlsl.high.lane", LANES3, [
        ("vmlsl_high_lane_u16", "u32x4", "u32x4 u16x8 u16x4"),
        ("vmlsl_high_laneq_u32", "u64x2", "u64x2 u32x4 u32x4")]),
    ("emulated.vfmls.lane", LANES3, [
        ("vmls_lane_f32", "f32x2", "f32x2 f32x2 f32x2"),
        ("vmlsq_laneq_f32", "f32x4", "f32x4 f32x4 f32x4")]),
    ("emulated.vlsra", ("shift", 1, "W"), [
        ("vsra_n_u8", "u8x8", "u8x8 u8x8"), ("vsraq_n_u16", "u16x8", "u16x8 u16x8"),
        ("vsra_n_u32", "u32x2", "u32x2 u32x2"), ("vsraq_n_u64", "u64x2", "u64x2 u64x2"),
        ("vsra_n_u64", "u64x1", "u64x1 u64x1"), ("vsrad_n_u64", "u64", "u64 u64")]),
    ("emulated.vshrn", ("shift", 1, "W/2"), [
        ("vshrn_n_s16", "s8x8", "s16x8"), ("vshrn_n_u32", "u16x4", "u32x4"),
        ("vshrn_n_s64", "s32x2", "s64x2")]),
    ("emulated.vshll", ("shift", 0, "W"), [
        ("vshll_n_s8", "s16x8", "s8x8"), ("vshll_n_s16", "s32x4", "s16x4"),
        ("vshll_n_s32", "s64x2", "s32x2")]),
    ("emulated.vshll.high", ("shift", 0, "W"), [
        ("vshll_high_n_s8", "s16x8", "s8x16"), ("vshll_high_n_s16", "s32x4", "s16x8"),
        ("vshll_high_n_s32", "s64x2", "s32x4")]),
    ("emulated.vqshl.scalar.n", ("shift", 0, "W-1"), [
        ("vqshlb_n_s8", "s8", "s8"), ("vqshlh_n_s16", "s16", "s16"), ("vqshls_n_s32", "s32", "s32"),
        ("vqshld_n_s64", "s64", "s64")]),
    ("emulated.vuqshl.scalar.n", ("shift", 0, "W-1"), [
        ("vqshlb_n_u8", "u8", "u8"), ("vqshlh_n_u16", "u16", "u16"), ("vqshls_n_u32", "u32", "u32"),
        ("vqshld_n_u64", "u64", "u64")]),
    ("emulated.vqshlu.scalar.n", ("shift", 0, "W-1"), [
        ("vqshlub_n_s8", "u8", "s8"), ("vqshluh_n_s16", "u16", "s16"),
        ("vqshlus_n_s32", "u32", "s32"), ("vqshlud_n_s64", "u64", "s64")]),
    ("emulated.vushll", ("shift", 0, "W"), [
        ("vshll_n_u8", "u16x8", "u8x8"), ("vshll_n_u16", "u32x4", "u16x4"),
        ("vshll_n_u32", "u64x2", "u32x2")]),
    ("emulated.vushll.high", ("shift", 0, "W"), [
        ("vshll_high_n_u8", "u16x8", "u8x16"), ("vshll_high_n_u16", "u32x4", "u16x8"),
        ("vshll_high_n_u32", "u64x2", "u32x4")]),
    ("emulated.vshrn.high", ("shift", 1, "W/2"), [
        ("vshrn_high_n_s16", "s8x16", "s8x8 s16x8"), ("vshrn_high_n_u32", "u16x8", "u16x4 u32x4"),
        ("vshrn_high_n_s64", "s32x4", "s32x2 s64x2")]),
    ("emulated.vrshrn.high", ("shift", 1, "W/2"), [
        ("vrshrn_high_n_s16", "s8x16", "s8x8 s16x8"),
        ("vrshrn_high_n_u32", "u16x8", "u16x4 u32x4"),
        ("vrshrn_high_n_s64", "s32x4", "s32x2 s64x2")]),
    ("emulated.vqshrn.high", ("shift", 1, "W/2"), [
        ("vqshrn_high_n_s16", "s8x16", "s8x8 s16x8"),
        ("vqshrn_high_n_s32", "s16x8", "s16x4 s32x4"),
        ("vqshrn_high_n_s64", "s32x4", "s32x2 s64x2")]),
    ("emulated.vqshrn.scalar.n", ("shift", 1, "W/2"), [
        ("vqshrnh_n_s16", "s8", "s16"), ("vqshrns_n_s32", "s16", "s32"),
        ("vqshrnd_n_s64", "s32", "s64")]),
    ("emulated.vqshrun.high", ("shift", 1, "W/2"), [
        ("vqshrun_high_n_s16", "u8x16", "u8x8 s16x8"),
        ("vqshrun_high_n_s32", "u16x8", "u16x4 s32x4"),
        ("vqshrun_high_n_s64", "u32x4", "u32x2 s64x2")]),
    ("emulated.vqshrun.scalar.n", ("shift", 1, "W/2"), [
        ("vqshrunh_n_s16", "u8", "s16"), ("vqshruns_n_s32", "u16", "s32"),
        ("vqshrund_n_s64", "u32", "s64")]),
    ("emulated.vqrshrn.high", ("shift", 1, "W/2"), [
        ("vqrshrn_high_n_s16", "s8x16", "s8x8 s16x8"),
        ("vqrshrn_high_n_s32", "s16x8", "s16x4 s32x4"),
        ("vqrshrn_high_n_s64", "s32x4", "s32x2 s64x2")]),
    ("emulated.vqrshrn.scalar.n", ("shift", 1, "W/2"), [
        ("vqrshrnh_n_s16", "s8", "s16"), ("vqrshrns_n_s32", "s16", "s32"),
        ("vqrshrnd_n_s64", "s32", "s64")]),
    ("emulated.vqrshrun.high", ("shift", 1, "W/2"), [
        ("vqrshrun_high_n_s16", "u8x16", "u8x8 s16x8"),
        ("vqrshrun_high_n_s32", "u16x8", "u16x4 s32x4"),
        ("vqrshrun_high_n_s64", "u32x4", "u32x2 s64x2")]),
    ("emulated.vqrshrun.scalar.n", ("shift", 1, "W/2"), [
        ("vqrshrunh_n_s16", "u8", "s16"), ("vqrshruns_n_s32", "u16", "s32"),
        ("vqrshrund_n_s64", "u32", "s64")]),
    ("emulated.vuqshrn.high", ("shift", 1, "W/2"), [
        ("vqshrn_high_n_u16", "u8x16", "u8x8 u16x8"),
        ("vqshrn_high_n_u32", "u16x8", "u16x4 u32x4"),
        ("vqshrn_high_n_u64", "u32x4", "u32x2 u64x2")]),
    ("emulated.vuqshrn.scalar.n", ("shift", 1, "W/2"), [
        ("vqshrnh_n_u16", "u8", "u16"), ("vqshrns_n_u32", "u16", "u32"),
        ("vqshrnd_n_u64", "u32", "u64")]),
    ("emulated.vuqrshrn.high", ("shift", 1, "W/2"), [
        ("vqrshrn_high_n_u16", "u8x16", "u8x8 u16x8"),
        ("vqrshrn_high_n_u32", "u16x8", "u16x4 u32x4"),
        ("vqrshrn_high_n_u64", "u32x4", "u32x2 u64x2")]),
    ("emulated.vuqrshrn.scalar.n", ("shift", 1, "W/2"), [
        ("vqrshrnh_n_u16", "u8", "u16"), ("vqrshrns_n_u32", "u16", "u32"),
        ("vqrshrnd_n_u64", "u32", "u64")]),
    ("emulated.vqshlu.n", ("shift", 0, "W-1"), [
        ("vqshlu_n_s8", "u8x8", "s8x8"), ("vqshluq_n_s16", "u16x8", "s16x8"),
        ("vqshlu_n_s32", "u32x2", "s32x2"), ("vqshluq_n_s64", "u64x2", "s64x2")]),
    ("emulated.sdot.lane", LANES3, [
        ("vdot_lane_s32", "s32x2", "s32x2 s8x8 s8x8"),
        ("vdotq_laneq_s32", "s32x4", "s32x4 s8x16 s8x16"),
        ("vdot_laneq_s32", "s32x2", "s32x2 s8x8 s8x16"),
        ("vdotq_lane_s32", "s32x4", "s32x4 s8x16 s8x8")]),
    ("emulated.udot.lane", LANES3, [
        ("vdot_lane_u32", "u32x2", "u32x2 u8x8 u8x8"),
        ("vdotq_laneq_u32", "u32x4", "u32x4 u8x16 u8x16")]),
]

# Rows lowered to IR floating-point arithmetic (fma, fmul, fadd, fsub), whose NaN results
# LLVM lets be any NaN: the harness takes any NaN for a NaN there (NH_ANY_NAN).
IR_ARITHMETIC_ROWS = {
    "emulated.vfma.lane", "emulated.vfmas.lane", "emulated.vfms.lane", "emulated.vfmss.lane",
    "emulated.vmuls.lane", "emulated.vfmul.lane", "emulated.vfmla.lane", "emulated.vfmls.lane",
}

# Widening shifts by the whole width also run with the front end's arithmetic shift of the
# result back by that width: the optimiser may use the no-wrap flags of the shift there, so
# a flag the shift does not deserve shows in the result.
WIDENING_SHIFT_ROWS = {"emulated.vshll", "emulated.vshll.high", "emulated.vushll",
                       "emulated.vushll.high"}


def shifted_back(case, result, width):
    signed = Type("s%dx%d" % (result.bits, result.lanes))
    value = case.intrinsic
    if result.kind == "u":
        value = "vreinterpretq_s%d_u%d(%s)" % (result.bits, result.bits, value)
    call = "vshrq_n_s%d(%s, %d)" % (result.bits, value, width)
    shifted = Case(case.row, case.name + "_sshr", call, signed, case.types, case.immediate,
                   "sshr %d" % width)
    shifted.name = case.name + "_sshr"
    return shifted


# The shift-count bound names, by the width of the shifted lanes (the last argument's for
# narrowing and accumulating shifts, the only argument's otherwise).
BOUNDS = {"W": lambda w: w, "W/2": lambda w: w // 2, "W-1": lambda w: w - 1}


class Case:
    """A row at one immediate with one intrinsic, in the shape of a Neon wrapper for the
    harness (name, intrinsic call, C and LLVM types, features, family)."""

    def __init__(self, row, intrinsic, call, result, arguments, immediate, then=""):
        self.row = row
        self.family = row
        self.immediate = immediate
        self.name = "%s_%s" % (intrinsic, "n" if immediate < 0 else immediate)
        self.intrinsic = call
        self.attribute = ""
        self.features = []
        self.then = then
        self.effect = "NH_ANY_NAN" if row in IR_ARITHMETIC_ROWS else "NH_PLAIN"
        self.c_return = result.c
        self.c_parameters = [a.c for a in arguments]
        self.llvm_return = result.llvm
        self.llvm_parameters = [a.llvm for a in arguments]
        self.types = arguments
        self.inputs = []

    def table_line(self):
        return "\t".join([self.name, self.intrinsic, ",".join("+" + f for f in self.features),
                          self.attribute, self.c_return, "|".join(self.c_parameters),
                          self.llvm_return, "|".join(self.llvm_parameters), self.row,
                          str(self.immediate), self.then])


def immediates(kind, result, arguments):
    """(row immediate, the intrinsic's immediate arguments) pairs to test."""
    if kind[0] == "none":
        return [(-1, [])]
    if kind[0] == "copy":
        a, b = arguments[0].count(), arguments[1].count()
        pairs = sorted({(0, b - 1), (a - 1, 0)})
        return [(lb << 4 | la, [la, lb]) for la, lb in pairs]
    if kind[0] == "dup":
        lanes = arguments[0].count()
        return [(result.count() << 4 | lane, [lane]) for lane in sorted({0, lanes - 1})]
    if kind[0] == "ext":
        lanes = arguments[0].count()
        return [(n, [n]) for n in sorted({0, 1 % lanes, lanes - 1})]
    if kind[0] == "lane":
        source = arguments[kind[1]]
        # Dot products take a lane of 32-bit groups of bytes.
        lanes = source.count() * source.bits // 32 if source.bits == 8 else source.count()
        return [(lane, [lane]) for lane in sorted({0, lanes - 1})]
    low, high = kind[1], kind[2]
    if isinstance(high, str):
        high = BOUNDS[high](arguments[-1].bits)
    return [(n, [n]) for n in sorted({low, (low + high) // 2, high})]


def call_text(intrinsic, kind, arguments, immediate_arguments):
    slots = ["a%d" % i for i in range(len(arguments))]
    if kind[0] == "copy":
        slots = [slots[0], str(immediate_arguments[0]), slots[1], str(immediate_arguments[1])]
    else:
        slots += [str(value) for value in immediate_arguments]
    return "%s(%s)" % (intrinsic, ", ".join(slots))


# ---- fixed inputs ----

INPUT_BLOCKS = 7


def integer_lane(bits, signed, block, lane, lanes, operand, rng):
    low = -(1 << (bits - 1)) if signed else 0
    high = (1 << (bits - 1)) - 1 if signed else (1 << bits) - 1
    edges = [low, high, low + 1, high - 1, 0, 1, -1 if signed else high, 2, 0x55, bits - 1]
    if block == 0:   # a = -1 (all ones) with MIN elsewhere: the single rounding of SQRDMLAH
        value = -1 if operand == 0 else low
    elif block == 1:  # a = 0 with MIN elsewhere: that of SQRDMLSH
        value = 0 if operand == 0 else low
    elif block == 2:
        value = low
    elif block == 3:
        value = high
    elif block == 4 and lane in (0, lanes - 1):
        value = low if lane == 0 else high
    else:
        value = rng.choice(edges) if rng.random() < 0.5 else rng.getrandbits(bits)
    return value & ((1 << bits) - 1)


# Bit patterns per width: quiet NaN with a payload, signalling NaN, +0, -0, +inf, -inf,
# largest finite, smallest subnormal, 1.0, -1.5.
FLOAT_SPECIALS = {
    16: [0x7E55, 0x7C01, 0x0000, 0x8000, 0x7C00, 0xFC00, 0x7BFF, 0x0001, 0x3C00, 0xBE00],
    32: [0x7FC12345, 0x7F800001, 0, 0x80000000, 0x7F800000, 0xFF800000, 0x7F7FFFFF, 1,
         0x3F800000, 0xBFC00000],
    64: [0x7FF8000000012345, 0x7FF0000000000001, 0, 1 << 63, 0x7FF0 << 48, 0xFFF0 << 48,
         0x7FEFFFFFFFFFFFFF, 1, 0x3FF0 << 48, 0xBFF8 << 48],
}


def float_lane(bits, block, lane, lanes, operand, rng):
    qnan, snan, zero, minus_zero, inf, minus_inf, largest, tiny, one, minus = FLOAT_SPECIALS[bits]
    if block == 0:    # a quiet NaN in a, signalling NaNs after it: which NaN wins
        return qnan if operand == 0 else snan
    if block == 1:    # 0 times infinity
        return zero if operand == 0 else inf
    if block == 2:
        return minus_zero if operand == 0 else minus_inf
    if block == 3:    # overflow
        return largest
    if block == 4 and lane in (0, lanes - 1):
        return snan if lane == 0 else tiny
    if block == 5:
        # (1 + u) + 2^-(p+1) (1 + u) (1 - u), u the unit in the last place of 1, is just below
        # the midpoint between 1 + u and 1 + 2u: rounded once it is 1 + u, rounded to a wider
        # format first and then to this one it becomes 1 + 2u.
        fraction = {16: 10, 32: 23, 64: 52}[bits]
        bias = (1 << (bits - fraction - 2)) - 1
        just_above_one, just_below_one = one + 1, one - 2
        small = ((bias - fraction - 1) << fraction) | 1
        return [just_above_one, small, just_below_one][min(operand, 2)]
    choice = rng.random()
    if choice < 0.3:
        return rng.choice(FLOAT_SPECIALS[bits])
    if choice < 0.6:
        # Moderate values: a random sign, exponent near the middle, random fraction.
        fraction = {16: 10, 32: 23, 64: 52}[bits]
        bias = (1 << (bits - fraction - 2)) - 1
        exponent = bias + rng.randint(-6, 6)
        return (rng.getrandbits(1) << (bits - 1)) | (exponent << fraction) | rng.getrandbits(
            fraction)
    return rng.getrandbits(bits)


def fixed_inputs(case):
    """INPUT_BLOCKS inputs of 64 bytes (four 16-byte argument slots)."""
    rng = random.Random(case.name)
    blocks = []
    for block in range(INPUT_BLOCKS):
        data = bytearray(64)
        for operand, t in enumerate(case.types):
            for lane in range(t.count()):
                if t.kind == "f":
                    value = float_lane(t.bits, block, lane, t.count(), operand, rng)
                else:
                    value = integer_lane(t.bits, t.kind == "s", block, lane, t.count(), operand,
                                         rng)
                offset = 16 * operand + lane * t.bits // 8
                data[offset:offset + t.bits // 8] = value.to_bytes(t.bits // 8, "little")
        blocks.append(bytes(data))
    return blocks


def cases():
    """Every case of every row, in table order."""
    out, names = [], set()
    for row, kind, intrinsics in ROWS:
        for intrinsic, result, arguments in intrinsics:
            result, arguments = Type(result), [Type(a) for a in arguments.split()]
            for immediate, immediate_arguments in immediates(kind, result, arguments):
                case = Case(row, intrinsic, call_text(intrinsic, kind, arguments,
                                                      immediate_arguments),
                            result, arguments, immediate)
                # An intrinsic that two rows stand for names its cases by row too.
                if case.name in names:
                    case.name += "_" + row.split(".", 1)[1].replace(".", "_")
                names.add(case.name)
                out.append(case)
                if row in WIDENING_SHIFT_ROWS and immediate == arguments[-1].bits:
                    out.append(shifted_back(case, result, arguments[-1].bits))
    for case in out:
        case.inputs = fixed_inputs(case)
    return out


def write_table(path, case_list):
    with open(path, "w") as table:
        table.write("# name\tintrinsic\tfeatures\tattribute\tc_return\tc_parameters\t"
                    "llvm_return\tllvm_parameters\trow\timmediate\n")
        for case in case_list:
            table.write(case.table_line() + "\n")


def write_inputs(path, case_list):
    """name, block number and the block's bytes in hexadecimal, a line per fixed input."""
    with open(path, "w") as inputs:
        for case in case_list:
            for block, data in enumerate(case.inputs):
                inputs.write("%s\t%d\t%s\n" % (case.name, block, data.hex()))
