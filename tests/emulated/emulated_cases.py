#!/usr/bin/env python3
"""The cases of the emulated-operation tests, and the two files generated from them.

Each case names a row of the emulated-operation table, the kinds of its arguments and its
result, its immediates and what the real instruction computes: a C expression over the
intrinsics of clang's immintrin.h (or a short C model where x86 has no equivalent of a
generic operation). Every (case, immediate) pair becomes one instance:

  emulated_reference_<n>.c  one reference function per instance, compiled by clang with the
                            instance's -m features as a function attribute, and the table of
                            them (zt_reference); also zt_host_features().
  emulated_cases.inc        the instances for the C++ side (row, argument kinds, immediate,
                            features, comparison rules) and the input classes.

  emulated_cases.py OUTPUT_DIRECTORY
"""
import os
import random
import sys

# Value kinds: builtin type code of the lane, lane count (0: scalar), the member of the C
# union the intrinsics read, and the input family of its lanes.
KINDS = {
    'f32x4': (13, 4, 'ps', 'f32'), 'f64x2': (14, 2, 'pd', 'f64'),
    'f32x8': (13, 8, 'ps256', 'f32'), 'f64x4': (14, 4, 'pd256', 'f64'),
    'i8x16': (9, 16, 'si', 'i8'), 'i16x8': (10, 8, 'si', 'i16'),
    'i32x4': (11, 4, 'si', 'i32'), 'i64x2': (12, 2, 'si', 'i64'),
    'i8x32': (9, 32, 'si256', 'i8'), 'i16x16': (10, 16, 'si256', 'i16'),
    'i32x8': (11, 8, 'si256', 'i32'), 'i64x4': (12, 4, 'si256', 'i64'),
    # Eight halves held as 16-bit integers.
    'h16x8': (10, 8, 'si', 'h16'),
    'i8': (9, 0, 'i8[0]', 'i8'), 'i16': (10, 0, 'i16[0]', 'i16'),
    'i32': (11, 0, 'i32[0]', 'i32'), 'i64': (12, 0, 'i64[0]', 'i64'),
    'f32': (13, 0, 'f32[0]', 'f32'), 'f64': (14, 0, 'f64[0]', 'f64'),
}
KIND_BYTES = {k: (1 if v[1] == 0 else v[1]) * {9: 1, 10: 2, 11: 4, 12: 8, 13: 4, 14: 8}[v[0]]
              for k, v in KINDS.items()}

# Pointer arguments: where they point (must match emulated_case_module.cpp) and the C
# expression of the reference.
POINTERS = {'ptr': (1, '(in + 128)'), 'base': (2, '(in + 384)'), 'dest': (3, 'out'),
            'side': (4, '(out + 32)')}
# Input generators beyond the plain values of a family.
SPECIALS = {'': 0, 'idx': 1, 'div': 2, 'bits': 3}
FAMILIES = {'none': 0, 'f32': 1, 'f64': 2, 'i8': 3, 'i16': 4, 'i32': 5, 'i64': 6, 'h16': 7}

FEATURES = ['sse3', 'ssse3', 'sse4.1', 'sse4.2', 'avx', 'avx2', 'fma', 'f16c', 'bmi', 'bmi2']

# Comparison rules.
NAN_ANY = 1  # floating-point arithmetic: a NaN result lane matches any NaN
NAN_RUNTIME = 2  # a conversion some targets call a runtime routine for: NaN payloads may go

CASES = []


def case(row, args, result, ref, imms=(None,), features='', flags=0, compare=None, side=0):
    CASES.append(dict(row=row, args=args, result=result, ref=ref, imms=list(imms),
                      features=features, flags=flags,
                      compare=KIND_BYTES.get(result, 0) if compare is None else compare,
                      side=side))


ALL8 = range(256)
# Immediates of the rows whose immediate is wider than eight bits: fixed samples.
_sample = random.Random(20240611)
WIDE24 = [0, 0xFFFFFF, 0x7FFFFF] + [_sample.randrange(1 << 24) for _ in range(45)]
WIDE16 = [0, 0xFFFF, 0x5555, 0xAAAA] + [_sample.randrange(1 << 16) for _ in range(28)]


def generic_rows():
    floats = [('f32x4', '_mm_%s_ps', ''), ('f64x2', '_mm_%s_pd', ''),
              ('f32x8', '_mm256_%s_ps', 'avx'), ('f64x4', '_mm256_%s_pd', 'avx')]
    for op in ('add', 'sub', 'mul', 'div'):
        for kind, spelling, feature in floats:
            case('generic_%s_ps' % op, [kind, kind], kind, (spelling % op) + '({a}, {b})',
                 features=feature, flags=NAN_ANY)
    for kind, spelling, feature in floats:
        case('generic_sqrt_ps', [kind], kind, (spelling % 'sqrt') + '({a})', features=feature,
             flags=NAN_ANY)
    for op in ('and', 'andnot', 'or', 'xor'):
        case('generic_%s_pi' % op, ['i32x4', 'i32x4'], 'i32x4', '_mm_%s_si128({a}, {b})' % op)
        case('generic_%s_pi' % op, ['i64x4', 'i64x4'], 'i64x4', '_mm256_%s_si256({a}, {b})' % op,
             features='avx2')

    case('generic_shufflevector_split', ['f32x4', 'f32x4'], 'f32x4',
         '_mm_shuffle_ps({a}, {b}, {imm})', ALL8)
    # The instruction reads the low two bits; clang's spelling takes only those.
    case('generic_shufflevector_split', ['f64x2', 'f64x2'], 'f64x2',
         '_mm_shuffle_pd({a}, {b}, {imm} & 3)', ALL8)
    case('generic_shufflevector_split', ['i32x8', 'i32x8'], 'i32x8',
         'for (int i = 0; i < 8; ++i) R.i32[i] = (i < 4 ? A : B).i32[({imm} >> (3 * i)) & 7];',
         WIDE24)
    case('generic_shufflevector_1', ['i32x4'], 'i32x4', '_mm_shuffle_epi32({a}, {imm})', ALL8)
    case('generic_shufflevector_1', ['f32x4'], 'f32x4', '_mm_shuffle_ps({a}, {a}, {imm})', ALL8)
    case('generic_shufflevector_1_256', ['i32x8'], 'i32x8', '_mm256_shuffle_epi32({a}, {imm})',
         ALL8, features='avx2')
    case('generic_shufflevector_1_256', ['f32x8'], 'f32x8', '_mm256_permute_ps({a}, {imm})', ALL8,
         features='avx')
    for kind, spelling, imms, feature in [
            ('f32x4', '_mm_blend_ps', range(16), 'sse4.1'),
            ('f64x2', '_mm_blend_pd', range(4), 'sse4.1'),
            ('i16x8', '_mm_blend_epi16', ALL8, 'sse4.1'),
            ('i32x4', '_mm_blend_epi32', range(16), 'avx2'),
            ('f32x8', '_mm256_blend_ps', ALL8, 'avx'),
            ('f64x4', '_mm256_blend_pd', range(16), 'avx'),
            ('i32x8', '_mm256_blend_epi32', ALL8, 'avx2')]:
        case('generic_blend', [kind, kind], kind, spelling + '({a}, {b}, {imm})', imms,
             features=feature)
    case('generic_blend', ['i8x16', 'i8x16'], 'i8x16',
         'for (int i = 0; i < 16; ++i) R.i8[i] = (({imm} >> i) & 1 ? B : A).i8[i];', WIDE16)
    case('generic_blend_half_lane', ['i16x16', 'i16x16'], 'i16x16',
         '_mm256_blend_epi16({a}, {b}, {imm})', ALL8, features='avx2')

    for half in ('hi', 'lo'):
        for kind, spelling in [('i8x16', 'epi8'), ('i16x8', 'epi16'), ('i32x4', 'epi32'),
                               ('i64x2', 'epi64'), ('f32x4', 'ps'), ('f64x2', 'pd')]:
            case('generic_unpack' + half, [kind, kind], kind,
                 '_mm_unpack%s_%s({a}, {b})' % (half, spelling))
    case('generic_movehl', ['f32x4', 'f32x4'], 'f32x4', '_mm_movehl_ps({a}, {b})')
    case('generic_movelh', ['f32x4', 'f32x4'], 'f32x4', '_mm_movelh_ps({a}, {b})')

    for op in ('add', 'sub'):
        for kind, width, feature in [('i8x16', 8, ''), ('i16x8', 16, ''), ('i32x4', 32, ''),
                                     ('i64x2', 64, ''), ('i8x32', 8, 'avx2'),
                                     ('i32x8', 32, 'avx2')]:
            prefix = '_mm256' if feature else '_mm'
            case('generic_%s_pi' % op, [kind, kind], kind,
                 '%s_%s_epi%d({a}, {b})' % (prefix, op, width), features=feature)
    case('generic_mul_pi', ['i16x8', 'i16x8'], 'i16x8', '_mm_mullo_epi16({a}, {b})')
    case('generic_mul_pi', ['i32x4', 'i32x4'], 'i32x4', '_mm_mullo_epi32({a}, {b})',
         features='sse4.1')
    case('generic_mul_pi', ['i32x8', 'i32x8'], 'i32x8', '_mm256_mullo_epi32({a}, {b})',
         features='avx2')
    case('generic_mul_pi', ['i64x2', 'i64x2'], 'i64x2',
         'for (int i = 0; i < 2; ++i) R.u64[i] = A.u64[i] * B.u64[i];')
    case('generic_mul_pi', ['i8x16', 'i8x16'], 'i8x16',
         'for (int i = 0; i < 16; ++i) R.u8[i] = (unsigned char)(A.u8[i] * B.u8[i]);')
    for kind, lanes, signed, unsigned in [('i8x16', 16, 'i8', 'u8'), ('i16x8', 8, 'i16', 'u16'),
                                          ('i32x4', 4, 'i32', 'u32'), ('i64x2', 2, 'i64', 'u64')]:
        for row, member in [('generic_sdiv_pi', signed), ('generic_udiv_pi', unsigned)]:
            case(row, [kind, kind + '/div'], kind,
                 'for (int i = 0; i < %d; ++i) R.%s[i] = A.%s[i] / B.%s[i];' % (
                     lanes, member, member, member))

    for op, row_signed, row_unsigned in [('min', 'generic_min_pi', 'generic_min_upi'),
                                         ('max', 'generic_max_pi', 'generic_max_upi')]:
        for kind, width, signed_feature, unsigned_feature in [
                ('i8x16', 8, 'sse4.1', ''), ('i16x8', 16, '', 'sse4.1'),
                ('i32x4', 32, 'sse4.1', 'sse4.1')]:
            case(row_signed, [kind, kind], kind, '_mm_%s_epi%d({a}, {b})' % (op, width),
                 features=signed_feature)
            case(row_unsigned, [kind, kind], kind, '_mm_%s_epu%d({a}, {b})' % (op, width),
                 features=unsigned_feature)
        case(row_signed, ['i32x8', 'i32x8'], 'i32x8', '_mm256_%s_epi32({a}, {b})' % op,
             features='avx2')
        less = '<' if op == 'min' else '>'
        for row, member in [(row_signed, 'i64'), (row_unsigned, 'u64')]:
            case(row, ['i64x2', 'i64x2'], 'i64x2',
                 'for (int i = 0; i < 2; ++i) R.%s[i] = A.%s[i] %s B.%s[i] ? A.%s[i] : B.%s[i];'
                 % (member, member, less, member, member, member))
    case('generic_iabs', ['i8x16'], 'i8x16', '_mm_abs_epi8({a})', features='ssse3')
    case('generic_iabs', ['i16x8'], 'i16x8', '_mm_abs_epi16({a})', features='ssse3')
    case('generic_iabs', ['i32x4'], 'i32x4', '_mm_abs_epi32({a})', features='ssse3')
    case('generic_iabs', ['i32x8'], 'i32x8', '_mm256_abs_epi32({a})', features='avx2')
    case('generic_iabs', ['i64x2'], 'i64x2',
         'for (int i = 0; i < 2; ++i) R.u64[i] = A.i64[i] < 0 ? 0 - A.u64[i] : A.u64[i];')

    case('generic_slli_128', ['i8x16'], 'i8x16', '_mm_slli_si128({a}, {imm})', ALL8)
    case('generic_srli_128', ['i8x16'], 'i8x16', '_mm_srli_si128({a}, {imm})', ALL8)
    # __m128i as two quadwords: the byte shifts see bytes whatever the lanes.
    case('generic_slli_128', ['i64x2'], 'i64x2', '_mm_slli_si128({a}, {imm})', range(18))
    case('generic_slli_256', ['i8x32'], 'i8x32', '_mm256_slli_si256({a}, {imm})', ALL8,
         features='avx2')
    case('generic_srli_256', ['i8x32'], 'i8x32', '_mm256_srli_si256({a}, {imm})', ALL8,
         features='avx2')
    for row, op in [('generic_slli', 'slli'), ('generic_srli', 'srli'), ('generic_srai', 'srai')]:
        for kind, width, feature in [('i16x8', 16, ''), ('i32x4', 32, ''), ('i64x2', 64, ''),
                                     ('i16x16', 16, 'avx2'), ('i32x8', 32, 'avx2'),
                                     ('i64x4', 64, 'avx2')]:
            if op == 'srai' and width == 64:
                continue
            prefix = '_mm256' if feature else '_mm'
            case(row, [kind], kind, '%s_%s_epi%d({a}, {imm})' % (prefix, op, width), ALL8,
                 features=feature)
    case('generic_srai', ['i64x2'], 'i64x2',
         'for (int i = 0; i < 2; ++i) R.i64[i] = A.i64[i] >> ({imm} > 63 ? 63 : {imm});', ALL8)

    for row, op, wide_feature in [('generic_cmpeq_pi', 'cmpeq', 'sse4.1'),
                                  ('generic_cmpgt_pi', 'cmpgt', 'sse4.2')]:
        for kind, width in [('i8x16', 8), ('i16x8', 16), ('i32x4', 32)]:
            case(row, [kind, kind], kind, '_mm_%s_epi%d({a}, {b})' % (op, width))
        case(row, ['i64x2', 'i64x2'], 'i64x2', '_mm_%s_epi64({a}, {b})' % op, features=wide_feature)
        case(row, ['i32x8', 'i32x8'], 'i32x8', '_mm256_%s_epi32({a}, {b})' % op, features='avx2')

    case('generic_extract', ['i32x4'], 'i32', '_mm_extract_epi32({a}, {imm})', range(4),
         features='sse4.1')
    case('generic_extract', ['i64x2'], 'i64', '_mm_extract_epi64({a}, {imm})', range(2),
         features='sse4.1')
    case('generic_extract', ['i16x8'], 'i16', '(short)_mm_extract_epi16({a}, {imm})', range(8))
    case('generic_extract', ['i8x16'], 'i8', '(signed char)_mm_extract_epi8({a}, {imm})',
         range(16), features='sse4.1')
    case('generic_extract', ['f32x4'], 'f32', 'R.i32[0] = _mm_extract_ps({a}, {imm});', range(4),
         features='sse4.1')
    case('generic_insert', ['i32x4', 'i32'], 'i32x4', '_mm_insert_epi32({a}, {b}, {imm})', range(4),
         features='sse4.1')
    case('generic_insert', ['i32', 'i32x4'], 'i32x4', '_mm_insert_epi32({b}, {a}, {imm})', range(4),
         features='sse4.1')
    # A 32-bit scalar into 16-bit and 8-bit lanes: truncated.
    case('generic_insert', ['i16x8', 'i32'], 'i16x8', '_mm_insert_epi16({a}, {b}, {imm})', range(8))
    case('generic_insert', ['i32', 'i8x16'], 'i8x16', '_mm_insert_epi8({b}, {a}, {imm})', range(16),
         features='sse4.1')
    case('generic_insert', ['i64x2', 'i64'], 'i64x2', '_mm_insert_epi64({a}, {b}, {imm})', range(2),
         features='sse4.1')
    case('generic_insert', ['f32x4', 'f32'], 'f32x4', 'R = A; R.f32[{imm}] = B.f32[0];', range(4))

    # The x86 codes, then LLVM's predicates (bit 8) with and without exchanged operands (bit 9),
    # each spelled as the x86 code of the same predicate.
    llvm_as_x86 = [11, 0, 14, 13, 1, 2, 12, 7, 3, 8, 6, 5, 9, 10, 4, 15]
    for kind, spelling, feature in [('f32x4', '_mm_cmp_ps', 'avx'), ('f64x2', '_mm_cmp_pd', 'avx'),
                                    ('f32x8', '_mm256_cmp_ps', 'avx'),
                                    ('f64x4', '_mm256_cmp_pd', 'avx')]:
        case('generic_fcmp', [kind, kind], kind, spelling + '({a}, {b}, {imm})', range(32),
             features=feature)
        for p in range(16):
            code = llvm_as_x86[p]
            case('generic_fcmp', [kind, kind], kind, '%s({a}, {b}, %d)' % (spelling, code),
                 [256 + p], features=feature)
            case('generic_fcmp', [kind, kind], kind, '%s({b}, {a}, %d)' % (spelling, code),
                 [768 + p], features=feature)

    for row, cvt in [('generic_sext', 'cvtepi'), ('generic_zext', 'cvtepu')]:
        for kind, factor, result, spelling in [
                ('i8x16', 2, 'i16x8', '8_epi16'), ('i8x16', 4, 'i32x4', '8_epi32'),
                ('i8x16', 8, 'i64x2', '8_epi64'), ('i16x8', 2, 'i32x4', '16_epi32'),
                ('i16x8', 4, 'i64x2', '16_epi64'), ('i32x4', 2, 'i64x2', '32_epi64')]:
            case(row, [kind], result, '_mm_%s%s({a})' % (cvt, spelling), [factor],
                 features='sse4.1')
    for row, cvt in [('generic_sext_expand', 'cvtepi'), ('generic_zext_expand', 'cvtepu')]:
        for kind, factor, result, spelling in [
                ('i8x16', 1, 'i16x16', '8_epi16'), ('i8x16', 2, 'i32x8', '8_epi32'),
                ('i8x16', 4, 'i64x4', '8_epi64'), ('i16x8', 1, 'i32x8', '16_epi32'),
                ('i16x8', 2, 'i64x4', '16_epi64'), ('i32x4', 1, 'i64x4', '32_epi64')]:
            case(row, [kind], result, '_mm256_%s%s({a})' % (cvt, spelling), [factor],
                 features='avx2')

    case('generic_store', ['dest', 'f32x4'], 'none', '_mm_storeu_ps((float *){a}, {b});', [0],
         compare=16)
    case('generic_store', ['dest', 'f32x4'], 'none', '_mm_stream_ps((float *){a}, {b});', [1],
         compare=16)
    case('generic_store', ['dest', 'f64x2'], 'none', '_mm_stream_pd((double *){a}, {b});', [1],
         compare=16)
    case('generic_store', ['dest', 'i32x8'], 'none', '_mm256_storeu_si256((__m256i *){a}, {b});',
         [0], features='avx', compare=32)
    case('generic_store', ['dest', 'i32x8'], 'none', '_mm256_stream_si256((__m256i *){a}, {b});',
         [1], features='avx', compare=32)
    case('generic_load_int4', ['ptr/i32'], 'i32x4', '_mm_loadu_si128((const __m128i *){a})', [0])
    case('generic_load_int4', ['ptr/i32'], 'i32x4', '_mm_stream_load_si128((void *){a})', [1],
         features='sse4.1')
    case('generic_load_int8', ['ptr/i32'], 'i32x8', '_mm256_loadu_si256((const __m256i *){a})', [0],
         features='avx')
    case('generic_load_int8', ['ptr/i32'], 'i32x8', '_mm256_stream_load_si256((void *){a})', [1],
         features='avx2')
    case('generic_movemask', ['i32x4'], 'i32', '_mm_movemask_ps(_mm_castsi128_ps({a}))')
    case('generic_movemask', ['i64x2'], 'i32', '_mm_movemask_pd(_mm_castsi128_pd({a}))')
    case('generic_movemask', ['i8x16'], 'i32', '_mm_movemask_epi8({a})')
    case('generic_movemask', ['i8x32'], 'i32', '_mm256_movemask_epi8({a})', features='avx2')
    case('generic_movemask', ['i32x8'], 'i32', '_mm256_movemask_ps(_mm256_castsi256_ps({a}))',
         features='avx')
    case('generic_movemask', ['f32x4'], 'i32', '_mm_movemask_ps({a})')
    case('generic_broadcast0', ['f32x4'], 'f32x4', '_mm_shuffle_ps({a}, {a}, 0)')
    case('generic_broadcast0', ['i32x4'], 'i32x4', '_mm_shuffle_epi32({a}, 0)')
    case('generic_broadcast0', ['f64x2'], 'f64x2', '_mm_movedup_pd({a})', features='sse3')
    case('generic_broadcast0', ['i8x16'], 'i8x16', '_mm_broadcastb_epi8({a})', features='avx2')
    case('generic_broadcast0', ['i16x8'], 'i16x8', '_mm_broadcastw_epi16({a})', features='avx2')
    for kind, result, spelling in [('f32x4', 'f32x8', 'ss_ps'), ('f64x2', 'f64x4', 'sd_pd'),
                                   ('i8x16', 'i8x32', 'b_epi8'), ('i16x8', 'i16x16', 'w_epi16'),
                                   ('i32x4', 'i32x8', 'd_epi32'), ('i64x2', 'i64x4', 'q_epi64')]:
        case('generic_broadcast0_expand', [kind], result, '_mm256_broadcast%s({a})' % spelling,
             features='avx2')
    for kind, lanes, result, spelling, feature in [
            ('f32', 4, 'f32x4', '_mm_set1_ps', ''), ('f32', 8, 'f32x8', '_mm256_set1_ps', 'avx'),
            ('f64', 2, 'f64x2', '_mm_set1_pd', ''), ('f64', 4, 'f64x4', '_mm256_set1_pd', 'avx'),
            ('i8', 16, 'i8x16', '_mm_set1_epi8', ''),
            ('i8', 32, 'i8x32', '_mm256_set1_epi8', 'avx'),
            ('i16', 8, 'i16x8', '_mm_set1_epi16', ''), ('i32', 4, 'i32x4', '_mm_set1_epi32', ''),
            ('i32', 8, 'i32x8', '_mm256_set1_epi32', 'avx'),
            ('i64', 2, 'i64x2', '_mm_set1_epi64x', ''),
            ('i64', 4, 'i64x4', '_mm256_set1_epi64x', 'avx')]:
        case('generic_splat', [kind], result, spelling + '({a})', [lanes], features=feature)


def x86_rows():
    for half in ('hi', 'lo'):
        case('emulated.shuffle%s.epi16' % half, ['i16x8'], 'i16x8',
             '_mm_shuffle%s_epi16({a}, {imm})' % half, ALL8)
        case('emulated.shuffle%s.epi16.256' % half, ['i16x16'], 'i16x16',
             '_mm256_shuffle%s_epi16({a}, {imm})' % half, ALL8, features='avx2')
    # __m128i as two quadwords.
    case('emulated.shufflehi.epi16', ['i64x2'], 'i64x2', '_mm_shufflehi_epi16({a}, {imm})',
         [0, 27, 0x4E, 0xB1, 0xFF])
    case('emulated.avg_epu', ['i8x16', 'i8x16'], 'i8x16', '_mm_avg_epu8({a}, {b})')
    case('emulated.avg_epu', ['i16x8', 'i16x8'], 'i16x8', '_mm_avg_epu16({a}, {b})')
    case('emulated.avg_epu', ['i8x32', 'i8x32'], 'i8x32', '_mm256_avg_epu8({a}, {b})',
         features='avx2')
    case('emulated.avg_epu', ['i16x16', 'i16x16'], 'i16x16', '_mm256_avg_epu16({a}, {b})',
         features='avx2')
    case('emulated.x86.sse2.pmulu.dq', ['i32x4', 'i32x4'], 'i64x2', '_mm_mul_epu32({a}, {b})')
    case('emulated.x86.sse2.pmulu.dq', ['i64x2', 'i64x2'], 'i64x2', '_mm_mul_epu32({a}, {b})')
    case('emulated.x86.avx2.pmulu.dq', ['i32x8', 'i32x8'], 'i64x4', '_mm256_mul_epu32({a}, {b})',
         features='avx2')
    case('emulated.mul.epi32', ['i32x4', 'i32x4'], 'i64x2', '_mm_mul_epi32({a}, {b})',
         features='sse4.1')
    case('emulated.mul.epi32', ['i32x8', 'i32x8'], 'i64x4', '_mm256_mul_epi32({a}, {b})',
         features='avx2')
    case('emulated.cvtsi32.pd', ['i32x4'], 'f64x2', '_mm_cvtepi32_pd({a})')
    case('emulated.cvtsi.sd', ['f64x2', 'i32'], 'f64x2', '_mm_cvtsi32_sd({a}, {b})')
    case('emulated.cvtsi.sd', ['f64x2', 'i64'], 'f64x2', '_mm_cvtsi64_sd({a}, {b})')
    case('emulated.cvtsi.ps', ['i32x4'], 'f32x4', '_mm_cvtepi32_ps({a})')
    case('emulated.cvtsi.ps', ['i32x8'], 'f32x8', '_mm256_cvtepi32_ps({a})', features='avx')
    case('emulated.pi_to_double', ['i32x4'], 'f64x4', '_mm256_cvtepi32_pd({a})', features='avx')
    case('emulated.pi_to_float', ['i32x8'], 'f32x8', '_mm256_cvtepi32_ps({a})', features='avx')
    case('emulated.pi_to_float', ['i32x4'], 'f32x4', '_mm_cvtepi32_ps({a})')

    # The first eight predicates have SSE2 forms; all 32 need AVX.
    sse2 = ['cmpeq', 'cmplt', 'cmple', 'cmpunord', 'cmpneq', 'cmpnlt', 'cmpnle', 'cmpord']
    for predicate, name in enumerate(sse2):
        case('wrapped.cmp.sd', ['f64x2', 'f64x2'], 'f64x2', '_mm_%s_sd({a}, {b})' % name,
             [predicate])
    case('wrapped.cmp.sd', ['f64x2', 'f64x2'], 'f64x2', '_mm_cmp_sd({a}, {b}, {imm})', range(8, 32),
         features='avx')

    case('emulated.alignr.epi8', ['i8x16', 'i8x16'], 'i8x16', '_mm_alignr_epi8({a}, {b}, {imm})',
         ALL8, features='ssse3')
    case('emulated.alignr.epi8.256', ['i8x32', 'i8x32'], 'i8x32',
         '_mm256_alignr_epi8({a}, {b}, {imm})', ALL8, features='avx2')

    case('emulated.mm256_shuffle_pd', ['f64x4', 'f64x4'], 'f64x4',
         '_mm256_shuffle_pd({a}, {b}, {imm} & 15)', ALL8, features='avx')
    case('emulated.mm256_shuffle_ps', ['f32x8', 'f32x8'], 'f32x8',
         '_mm256_shuffle_ps({a}, {b}, {imm})', ALL8, features='avx')
    case('emulated.permute_pd', ['f64x2'], 'f64x2', '_mm_permute_pd({a}, {imm} & 3)', ALL8,
         features='avx')
    case('emulated.mm256_permute_pd', ['f64x4'], 'f64x4', '_mm256_permute_pd({a}, {imm} & 15)',
         ALL8, features='avx')
    case('emulated.mm256_permute2f128_ps', ['f32x8', 'f32x8'], 'f32x8',
         '_mm256_permute2f128_ps({a}, {b}, {imm})', ALL8, features='avx')
    case('emulated.broadcast_f', ['ptr/f32'], 'f32x4', '_mm_broadcast_ss((const float *){a})', [4],
         features='avx')
    case('emulated.broadcast_f', ['ptr/f32'], 'f32x8', '_mm256_broadcast_ss((const float *){a})',
         [8], features='avx')
    case('emulated.broadcast_f64', ['ptr/f64'], 'f64x2', '_mm_loaddup_pd((const double *){a})', [2],
         features='sse3')
    case('emulated.broadcast_f64', ['ptr/f64'], 'f64x4', '_mm256_broadcast_sd((const double *){a})',
         [4], features='avx')
    case('emulated.broadcast_ps', ['ptr/f32'], 'f32x8', '_mm256_broadcast_ps((const __m128 *){a})',
         features='avx')
    case('emulated.insertf128_ps', ['f32x8', 'f32x4'], 'f32x8',
         '_mm256_insertf128_ps({a}, {b}, {imm})', range(2), features='avx')
    case('emulated.insertf128_ps', ['f64x4', 'f64x2'], 'f64x4',
         '_mm256_insertf128_pd({a}, {b}, {imm})', range(2), features='avx')
    case('emulated.mm256_movehdup_ps', ['f32x8'], 'f32x8', '_mm256_movehdup_ps({a})',
         features='avx')
    case('emulated.mm256_moveldup_ps', ['f32x8'], 'f32x8', '_mm256_moveldup_ps({a})',
         features='avx')
    case('emulated.mm256_movedup_pd', ['f64x4'], 'f64x4', '_mm256_movedup_pd({a})', features='avx')
    for half in ('hi', 'lo'):
        case('emulated.mm256_unpack%s_pd' % half, ['f64x4', 'f64x4'], 'f64x4',
             '_mm256_unpack%s_pd({a}, {b})' % half, features='avx')
        case('emulated.mm256_unpack%s_ps' % half, ['f32x8', 'f32x8'], 'f32x8',
             '_mm256_unpack%s_ps({a}, {b})' % half, features='avx')
        for kind, width in [('i8x32', 8), ('i16x16', 16), ('i32x8', 32), ('i64x4', 64)]:
            case('emulated.mm256_unpack%s_epi%d' % (half, width), [kind, kind], kind,
                 '_mm256_unpack%s_epi%d({a}, {b})' % (half, width), features='avx2')
        # __m256i as four quadwords.
        case('emulated.mm256_unpack%s_epi8' % half, ['i64x4', 'i64x4'], 'i64x4',
             '_mm256_unpack%s_epi8({a}, {b})' % half, features='avx2')

    # The upper half of a cast is undefined: only the lower half is compared.
    case('emulated.mm256_castps128_ps256', ['f32x4'], 'f32x8', '_mm256_castps128_ps256({a})',
         features='avx', compare=16)
    case('emulated.mm256_castpd128_pd256', ['f64x2'], 'f64x4', '_mm256_castpd128_pd256({a})',
         features='avx', compare=16)
    case('emulated.mm256_castsi128_si256', ['i64x2'], 'i64x4', '_mm256_castsi128_si256({a})',
         features='avx', compare=16)
    case('emulated.undefined_ps', [], 'f32x4', 'R.ps = _mm_setzero_ps();', compare=0)
    case('emulated.mm256_undefined_ps', [], 'f32x8', 'R.ps = _mm_setzero_ps();', compare=0)
    case('emulated.mm256_zextps128_ps256', ['f32x4'], 'f32x8', '_mm256_zextps128_ps256({a})',
         features='avx')
    for width, kind, scalar, lanes in [(8, 'i8x32', 'i32', 32), (16, 'i16x16', 'i32', 16),
                                       (32, 'i32x8', 'i32', 8), (64, 'i64x4', 'i64', 4)]:
        case('emulated.mm256_insert_epi%d' % width, [kind, scalar], kind,
             '_mm256_insert_epi%d({a}, {b}, {imm})' % width, range(lanes), features='avx')
        result = 'i64' if width == 64 else 'i32'
        case('emulated.mm256_extract_epi%d' % width, [kind], result,
             '_mm256_extract_epi%d({a}, {imm})' % width, range(lanes), features='avx')
        # Lane numbers past the vector count modulo its lanes.
        member = {8: 'u8', 16: 'u16', 32: 'i32', 64: 'i64'}[width]
        case('emulated.mm256_extract_epi%d' % width, [kind], result,
             'R.%s[0] = A.%s[{imm} %% %d];' % (result, member, lanes), [lanes + 1, 2 * lanes + 3])
        case('emulated.mm256_insert_epi%d' % width, [kind, scalar], kind,
             'R = A; R.%s[{imm} %% %d] = B.%s[0];' % (member, lanes, member), [lanes + 2])
    case('emulated.mm256_insert_epi32', ['i64x4', 'i32'], 'i64x4',
         '_mm256_insert_epi32({a}, {b}, {imm})', range(8), features='avx')
    case('emulated.mm256_extract_epi16', ['i64x4'], 'i32', '_mm256_extract_epi16({a}, {imm})',
         range(16), features='avx')

    gathers = [  # (row suffix, result, index kind, data, 128-bit spelling)
        ('i32_f32_128', 'f32x4', 'i32x4', 'f32', '_mm_i32gather_ps', '_mm_mask_i32gather_ps'),
        ('i32_f32_256', 'f32x8', 'i32x8', 'f32', '_mm256_i32gather_ps', '_mm256_mask_i32gather_ps'),
        ('i32_f64_128', 'f64x2', 'i32x4', 'f64', '_mm_i32gather_pd', '_mm_mask_i32gather_pd'),
        ('i32_f64_256', 'f64x4', 'i32x4', 'f64', '_mm256_i32gather_pd', '_mm256_mask_i32gather_pd'),
        ('i32_i32_128', 'i32x4', 'i32x4', 'i32', '_mm_i32gather_epi32', '_mm_mask_i32gather_epi32'),
        ('i32_i32_256', 'i32x8', 'i32x8', 'i32', '_mm256_i32gather_epi32',
         '_mm256_mask_i32gather_epi32'),
        ('i32_i64_128', 'i64x2', 'i32x4', 'i64', '_mm_i32gather_epi64', '_mm_mask_i32gather_epi64'),
        ('i32_i64_256', 'i64x4', 'i32x4', 'i64', '_mm256_i32gather_epi64',
         '_mm256_mask_i32gather_epi64'),
        ('i64_f32_128', 'f32x4', 'i64x2', 'f32', '_mm_i64gather_ps', '_mm_mask_i64gather_ps'),
        ('i64_f32_256', 'f32x4', 'i64x4', 'f32', '_mm256_i64gather_ps', '_mm256_mask_i64gather_ps'),
        ('i64_f64_128', 'f64x2', 'i64x2', 'f64', '_mm_i64gather_pd', '_mm_mask_i64gather_pd'),
        ('i64_f64_256', 'f64x4', 'i64x4', 'f64', '_mm256_i64gather_pd', '_mm256_mask_i64gather_pd'),
        ('i64_i32_128', 'i32x4', 'i64x2', 'i32', '_mm_i64gather_epi32', '_mm_mask_i64gather_epi32'),
        ('i64_i32_256', 'i32x4', 'i64x4', 'i32', '_mm256_i64gather_epi32',
         '_mm256_mask_i64gather_epi32'),
        ('i64_i64_128', 'i64x2', 'i64x2', 'i64', '_mm_i64gather_epi64', '_mm_mask_i64gather_epi64'),
        ('i64_i64_256', 'i64x4', 'i64x4', 'i64', '_mm256_i64gather_epi64',
         '_mm256_mask_i64gather_epi64'),
    ]
    c_element = {'f32': 'float', 'f64': 'double', 'i32': 'int', 'i64': 'long long'}
    for suffix, result, index, data, plain, masked in gathers:
        pointer = '(const %s *){%s}' % (c_element[data], '%s')
        case('gather_' + suffix, ['base/' + data, index + '/idx'], result,
             '%s(%s, {b}, {imm})' % (plain, pointer % 'a'), [1, 2, 4, 8], features='avx2')
        case('mask_gather_' + suffix, [result, 'base/' + data, index + '/idx', result], result,
             '%s({a}, %s, {c}, {d}, {imm})' % (masked, pointer % 'b'), [1, 2, 4, 8],
             features='avx2')

    for name, spelling in [('fmaddsub', 'fmaddsub'), ('fmsub', 'fmsub'), ('fmsubadd', 'fmsubadd'),
                           ('fnmadd', 'fnmadd'), ('fnmsub', 'fnmsub')]:
        for kind, form, feature in [('f32x4', '_mm_%s_ps', 'fma'), ('f64x2', '_mm_%s_pd', 'fma'),
                                    ('f32x8', '_mm256_%s_ps', 'fma,avx'),
                                    ('f64x4', '_mm256_%s_pd', 'fma,avx')]:
            case('emulated.' + name, [kind] * 3, kind, (form % spelling) + '({a}, {b}, {c})',
                 features=feature, flags=NAN_ANY)
    for name in ('fmadd', 'fmsub', 'fnmadd', 'fnmsub'):
        case('emulated.%s.scalar' % name, ['f32x4'] * 3, 'f32x4', '_mm_%s_ss({a}, {b}, {c})' % name,
             features='fma', flags=NAN_ANY)
        case('emulated.%s.scalar' % name, ['f64x2'] * 3, 'f64x2', '_mm_%s_sd({a}, {b}, {c})' % name,
             features='fma', flags=NAN_ANY)
    case('emulated.vcvtph2ps.128', ['h16x8'], 'f32x4', '_mm_cvtph_ps({a})', features='f16c',
         flags=NAN_RUNTIME)
    case('emulated.vcvtph2ps.256', ['h16x8'], 'f32x8', '_mm256_cvtph_ps({a})', features='f16c,avx',
         flags=NAN_RUNTIME)
    case('emulated.bextr', ['i32', 'i32/bits', 'i32/bits'], 'i32', '_bextr_u32({a}, {b}, {c})',
         features='bmi')
    case('emulated.bextr', ['i64', 'i32/bits', 'i32/bits'], 'i64', '_bextr_u64({a}, {b}, {c})',
         features='bmi')
    case('emulated.tzcnt', ['i32'], 'i32', '_tzcnt_u32({a})', features='bmi')
    case('emulated.tzcnt', ['i64'], 'i64', '_tzcnt_u64({a})', features='bmi')
    case('emulated.mulx', ['i32', 'i32', 'side'], 'i32',
         '{ unsigned high; R.u32[0] = _mulx_u32(A.u32[0], B.u32[0], &high); '
         'memcpy(out + 32, &high, 4); }', features='bmi2', side=4)
    case('emulated.mulx', ['i64', 'i64', 'side'], 'i64',
         '{ unsigned long long high; R.u64[0] = _mulx_u64(A.u64[0], B.u64[0], &high); '
         'memcpy(out + 32, &high, 8); }', features='bmi2', side=8)
    case('emulated.sqrt.ss', ['f32x4'], 'f32x4', '_mm_sqrt_ss({a})', flags=NAN_ANY)


def parse_argument(text):
    """(kind, pointer role, family, special) of an argument spelled kind[/generator]."""
    kind, _, generator = text.partition('/')
    if kind in POINTERS:
        return kind, POINTERS[kind][0], generator or 'none', ''
    return kind, 0, KINDS[kind][3], generator


def c_argument(index, text):
    kind, role, _, _ = parse_argument(text)
    if role:
        return POINTERS[kind][1]
    return 'ABCD'[index] + '.' + KINDS[kind][2]


def reference_body(instance):
    c = instance['case']
    names = {'abcd'[i]: c_argument(i, a) for i, a in enumerate(c['args'])}
    names['imm'] = str(instance['imm'])
    code = c['ref']
    for key, value in names.items():
        code = code.replace('{%s}' % key, value)
    lines = []
    for i, a in enumerate(c['args']):
        if parse_argument(a)[1] == 0:
            lines.append('memcpy(&%s, in + %d, 32);' % ('ABCD'[i], 32 * i))
    if ';' in code:
        lines.append(code)
    else:
        member = KINDS[c['result']][2]
        lines.append('R.%s = %s;' % (member, code))
    if c['result'] != 'none' and c['compare']:
        lines.append('memcpy(out, &R, %d);' % KIND_BYTES[c['result']])
    return lines


def instances():
    result = []
    for c in CASES:
        for imm in c['imms']:
            result.append(dict(case=c, imm=imm if imm is not None else -1))
    return result


def feature_mask(text):
    mask = 0
    for name in filter(None, text.split(',')):
        mask |= 1 << FEATURES.index(name)
    return mask


PRELUDE = r'''// Generated by emulated_cases.py: do not edit.
#include <immintrin.h>
#include <string.h>

typedef union {
  unsigned char u8[32]; signed char i8[32]; unsigned short u16[16]; short i16[16];
  unsigned u32[8]; int i32[8]; unsigned long long u64[4]; long long i64[4];
  float f32[8]; double f64[4];
  __m128 ps; __m128d pd; __m128i si; __m256 ps256; __m256d pd256; __m256i si256;
} zt_v;

#pragma clang diagnostic ignored "-Wunused-variable"
#pragma clang diagnostic ignored "-Wunused-but-set-variable"
#pragma clang diagnostic ignored "-Wuninitialized"
'''

HOST_FEATURES = r'''
#include <cpuid.h>

// The features of the instances' table this CPU has (bit i: FEATURES[i] of the generator).
unsigned zt_host_features(void) {
  unsigned eax, ebx, ecx, edx, mask = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
    return 0;
  const unsigned leaf1 = ecx;
  int avxState = 0;
  if ((leaf1 >> 27) & 1) { // OSXSAVE: the system saves the vector registers it enabled
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    avxState = (low & 6) == 6;
  }
  unsigned leaf7 = 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
    leaf7 = ebx;
  const int avx = ((leaf1 >> 28) & 1) && avxState;
  mask |= ((leaf1 >> 0) & 1) << 0;   // sse3
  mask |= ((leaf1 >> 9) & 1) << 1;   // ssse3
  mask |= ((leaf1 >> 19) & 1) << 2;  // sse4.1
  mask |= ((leaf1 >> 20) & 1) << 3;  // sse4.2
  mask |= (unsigned)avx << 4;
  mask |= (unsigned)(avx && ((leaf7 >> 5) & 1)) << 5;  // avx2
  mask |= (unsigned)(avx && ((leaf1 >> 12) & 1)) << 6; // fma
  mask |= (unsigned)(avx && ((leaf1 >> 29) & 1)) << 7; // f16c
  mask |= ((leaf7 >> 3) & 1) << 8;   // bmi
  mask |= ((leaf7 >> 8) & 1) << 9;   // bmi2
  return mask;
}
'''


def write_if_changed(path, text):
    if os.path.exists(path) and open(path).read() == text:
        return
    with open(path, 'w') as out:
        out.write(text)


def main():
    out_dir = sys.argv[1]
    generic_rows()
    x86_rows()
    every = instances()
    parts = 4
    per_part = (len(every) + parts - 1) // parts
    for part in range(parts):
        lines = [PRELUDE]
        for n in range(part * per_part, min(len(every), (part + 1) * per_part)):
            instance = every[n]
            features = instance['case']['features']
            attribute = '__attribute__((target("%s"))) ' % features if features else ''
            lines.append('%svoid zt_reference_%d(const unsigned char *in, unsigned char *out) {'
                         % (attribute, n))
            lines.append('  zt_v A, B, C, D, R;')
            lines += ['  ' + line for line in reference_body(instance)]
            lines.append('}')
        write_if_changed(os.path.join(out_dir, 'emulated_reference_%d.c' % part),
                         '\n'.join(lines) + '\n')

    table = ['// Generated by emulated_cases.py: do not edit.',
             'typedef void (*zt_reference_function)(const unsigned char *, unsigned char *);']
    table += ['void zt_reference_%d(const unsigned char *, unsigned char *);' % n
              for n in range(len(every))]
    table.append('const zt_reference_function zt_reference[] = {')
    table += ['  zt_reference_%d,' % n for n in range(len(every))]
    table.append('};')
    table.append('const unsigned zt_reference_count = %d;' % len(every))
    table.append(HOST_FEATURES)
    write_if_changed(os.path.join(out_dir, 'emulated_reference_table.c'), '\n'.join(table) + '\n')

    # Input classes: one per distinct list of argument generators.
    classes = []
    class_index = {}
    rows = ['// Generated by emulated_cases.py: do not edit.',
            '// Instances: {row, argument count, {arguments}, result, immediate, features,',
            '// flags, compared bytes, side bytes, input class}.']
    rows.append('constexpr EmulatedInstance kEmulatedInstances[] = {')
    for instance in every:
        c = instance['case']
        parsed = [parse_argument(a) for a in c['args']]
        key = tuple((family, special) for _, _, family, special in parsed)
        if key not in class_index:
            class_index[key] = len(classes)
            classes.append(key)
        arguments = []
        for kind, role, family, special in parsed:
            code, lanes = (17, 0) if role else KINDS[kind][:2]
            arguments.append('{%d, %d, %d}' % (code, lanes, role))
        result = '{0, 0, 0}' if c['result'] == 'none' else '{%d, %d, 0}' % KINDS[c['result']][:2]
        rows.append('    {"%s", %d, {%s}, %s, %d, 0x%x, %d, %d, %d, %d},' % (
            c['row'], len(c['args']), ', '.join(arguments) or '{0, 0, 0}', result,
            instance['imm'], feature_mask(c['features']), c['flags'], c['compare'], c['side'],
            class_index[key]))
    rows.append('};')
    rows.append('// Input classes: the family and generator of each argument slot.')
    rows.append('constexpr EmulatedInputClass kEmulatedInputClasses[] = {')
    for key in classes:
        slots = ['{%d, %d}' % (FAMILIES[family], SPECIALS[special]) for family, special in key]
        rows.append('    {%d, {%s}},' % (len(key), ', '.join(slots) or '{0, 0}'))
    rows.append('};')
    write_if_changed(os.path.join(out_dir, 'emulated_cases.inc'), '\n'.join(rows) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
