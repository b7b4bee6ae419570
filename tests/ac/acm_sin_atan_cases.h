// Published hard-to-round arguments of sin, cos and atan2, for acm_sin_atan_test.cpp.
//
// sin and cos: from V. Lefevre's worst-case data (testlibm-data, update of 2020-11-27: 46 to 59
// identical bits after the rounding bit, arguments from 2^-25 to 2^8), as listed in the
// CORE-MATH project's sin.wc and cos.wc; plus the double nearest a multiple of pi/2
// (6381956970095103 2^797, J.-M. Muller, Elementary Functions, the worst case of additive range
// reduction) and its neighbours. atan2: pairs (y, x) from CORE-MATH's atan2.wc.
#pragma once

namespace trig_cases {

// The entries are positive, and the test passes each with both signs. The first group is ordered
// by hex digits, not by value, which puts adjacent doubles side by side. Such a run can be hard as
// a whole: from 0x1.184a0aa58191ep-24 to 0x1.184a0aa581922p-24, sin x is nearly x - x^3/6, and
// 1.09488^3/6 = 0.21875 in units of 2^-72, or 3.5 ulps of 2^-76. The result thus falls almost
// halfway between two doubles, and the cubic term barely moves from one argument to the next. At
// least one entry must stay within 2^-27 ulp of a midpoint, or the test's check on near_midpoint
// fails.
inline const double sin_hard[] = {
    0x1.005023d32fee5p+1, 0x1.00874a5f9fc33p-13, 0x1.009ee184a02e7p-8, 0x1.00aeab577dc9ap-11,
    0x1.00e730f98fd44p-9, 0x1.00f620e3203b4p-7, 0x1.0102947e7003bp-3, 0x1.013b76f655be4p-4,
    0x1.0192deafac33fp+0, 0x1.034c2318b3f2dp+0, 0x1.04394261cffa6p-1, 0x1.043e268ba402ap+1,
    0x1.05149eefb774ap-1, 0x1.0518fffe634f2p-2, 0x1.057e5c72ad274p+0, 0x1.05eeb68fa23d4p-1,
    0x1.06800e629d672p-23, 0x1.06800e629d673p-23, 0x1.07d5978b896fcp+0, 0x1.07edc73037d32p+1,
    0x1.08c495b034a31p+0, 0x1.093026e62d889p+1, 0x1.0aedf4dd4ccf8p-2, 0x1.0ba1b997d2e32p+0,
    0x1.0d80ff9981295p+0, 0x1.0e9f8bb095163p+1, 0x1.104614176463ep+0, 0x1.1065078d33361p+1,
    0x1.10b4048d92a67p+1, 0x1.1398b2271821p+0,  0x1.156eb7ebe052ep-1, 0x1.164149539c81dp+1,
    0x1.184a0aa58191ep-24, 0x1.184a0aa58191fp-24, 0x1.184a0aa58192p-24, 0x1.184a0aa581921p-24,
    0x1.184a0aa581922p-24, 0x1.1acbd0dc6d5c2p-1, 0x1.1b44eae436cb3p-1, 0x1.1b9648c38c55ep-23,
    0x1.1da5d5a23306dp+0, 0x1.1ef3fcf9c2943p-1, 0x1.1fa6b462b1c81p+1, 0x1.203cb9cfd8df4p-1,
    0x1.21f63ff409044p-23, 0x1.222e07323e776p-1, 0x1.23f40dccdef72p+0, 0x1.2645db00c9b84p+1,
    0x1.273a233829bc6p+0, 0x1.276d5c5c9df2cp+1, 0x1.28fef55a2d3a4p-1, 0x1.29b798b1566fcp+1,
    0x1.2b355124f0498p-1, 0x1.2daf8e028c6c9p+0, 0x1.2deeb2bb7fb7ap-23, 0x1.2e8439fd922dep+1,
    0x1.2ebea3f228638p+1, 0x1.2eec2492cd293p-1, 0x1.2f2cc9bd434fbp+1, 0x1.306705e372fb7p+1,
    0x1.30c7efbee12acp-24, 0x1.30c7efbee12aep-24, 0x1.30c7efbee12bp-24,  0x1.31a22ec73dd62p+1,
    0x1.34b19761f1f4bp+0, 0x1.36bd8001bb569p+1, 0x1.3721d2f8b5805p-1, 0x1.3ada488786eacp-1,
    0x1.3aff240e7a743p+1, 0x1.3b727649b9393p+0, 0x1.3fad7c8a838d2p-1, 0x1.407f8eb75c76p+1,
    0x1.45dd7c26e54b9p-24, 0x1.45dd7c26e54bbp-24, 0x1.45dd7c26e54bdp-24, 0x1.46552b86d2836p+1,
    0x1.49a4334fee0f3p+1, 0x1.4b6ccc52c899cp-1, 0x1.4bcc0c8872f76p+1, 0x1.4e644e05f6f29p+1,
    0x1.504e02d68ac0bp-1, 0x1.51c4b9607790dp-23, 0x1.5473f39abf1e6p+0, 0x1.54b3504c6b4a3p-1,
    0x1.553151fbcd204p+0, 0x1.55b92c74d29cbp+1, 0x1.57006c1b011c8p+0, 0x1.57103291e1dc5p-1,
    0x1.5723548f77d75p-1, 0x1.5737aafdabdf3p-1, 0x1.57d2baabad457p+1, 0x1.58868e3115187p-24,
    0x1.58868e311518ap-24, 0x1.598bae9e632f6p-7, 0x1.5a6f19f60d638p-1, 0x1.5c68997fe1bdap+0,
    0x1.5d9b876341713p+1, 0x1.5e5fe5d033da6p+0, 0x1.5f07120fe56a5p-23, 0x1.63ee34129c226p-1,
    0x1.6417b6cbed906p-1, 0x1.65ddbedbb99d2p-1, 0x1.695b9b149a438p-24, 0x1.695b9b149a43bp-24,
    0x1.6a8730cd13abcp-1, 0x1.6ebdedd37ba17p+1, 0x1.6f623e27cdb79p-1,
    // 2^-13 .. 2^-12
    0x1.ad138f6b74883p-13, 0x1.b250056287b6fp-13, 0x1.c38218c6efdd6p-13, 0x1.d3833bc689a53p-13,
    0x1.e8a130ad791a9p-13, 0x1.f822880498fd6p-13, 0x1.031076b0a1d0bp-12, 0x1.0b307380ab19ap-12,
    0x1.1df02c0c72613p-12, 0x1.2d464507e853fp-12, 0x1.3dc2f03a9fd8fp-12, 0x1.4da370146965p-12,
    0x1.5db131d955ba9p-12, 0x1.67c109947b003p-12,
    // 2^7 .. 2^8
    0x1.38cc205545b59p+7, 0x1.3fa5468094a8bp+7, 0x1.4270e9df0b6b5p+7, 0x1.4c782ace8ac94p+7,
    0x1.536bffe8ff93p+7,  0x1.59a4f039e695cp+7, 0x1.627554d184225p+7, 0x1.6a546f82d7544p+7,
    0x1.72599161d58d4p+7, 0x1.7be6f1ab83601p+7, 0x1.8216539809cdp+7,  0x1.8c4b07fef058cp+7,
    0x1.93345def178aap+7, 0x1.9e2d532df6a5bp+7, 0x1.a87c482bdcaf9p+7, 0x1.b16ef6218e07ap+7,
    0x1.bac03f6866a8ep+7, 0x1.c4004d2ce224cp+7, 0x1.cd1c773729b27p+7, 0x1.d5a0bba5b0b2fp+7,
    0x1.de140cdd2664cp+7, 0x1.e6443cbde1601p+7, 0x1.ef16bcc0c88bp+7,  0x1.f3d56f7cb2a0fp+7,
};

// Near zero cos x is 1 - x^2/2, and the doubles just below 1 are 2^-53 apart. For
// 0x1.0f876ccdf6cd6p-25, 1.06066^2/2 = 0.5625 in units of 2^-50, which is 4.5 of those steps, so
// the result is almost a midpoint. The next seven doubles share it, since one ulp of x moves cos x
// by only about 2^-102. The entries lie between 2^-25 and 2; larger arguments come from the two
// tables below. Cosine is even, so x and -x must give the same bits, and the test runs both. As
// with sine, its check on near_midpoint needs at least one entry within 2^-27 ulp of a midpoint.
inline const double cos_hard[] = {
    0x1.0009effd4bedap-12, 0x1.00147eec5cfa5p+0, 0x1.0066bbcf2cf68p-7, 0x1.00786b0bf421p-2,
    0x1.00ff807f60deep-23, 0x1.0155dcbae56fdp-2, 0x1.0203b71ba100fp-1, 0x1.03f81f636b80cp-24,
    0x1.03f81f636b80dp-24, 0x1.062a2f8ff7e5p+0,  0x1.065be6e6ee03cp-1, 0x1.06beb681df3acp-3,
    0x1.0813eb8986375p-1, 0x1.090379dc5cdf1p-2, 0x1.0a260a6d5e26p-3,  0x1.0bbb307acafdbp-24,
    0x1.0bbb307acafdcp-24, 0x1.0bfbedfb16285p+0, 0x1.0c86069092edcp+0, 0x1.0d55af1ee4d59p-2,
    0x1.0d726986bc5f6p-1, 0x1.0f16c6f632009p+0, 0x1.0f5ba326bf09fp-3, 0x1.0f876ccdf6cd6p-25,
    0x1.0f876ccdf6cd7p-25, 0x1.0f876ccdf6cd8p-25, 0x1.0f876ccdf6cd9p-25, 0x1.0f876ccdf6cdap-25,
    0x1.0f876ccdf6cdbp-25, 0x1.0f876ccdf6cdcp-25, 0x1.0f876ccdf6cddp-25, 0x1.0fb6b9c0eec57p-1,
    0x1.103de347f44b2p-2, 0x1.11a08114c99bcp+0, 0x1.11ba803f22334p-1, 0x1.13463fa37014ep-24,
    0x1.146de9a66c2e3p+0, 0x1.15842cb04f9cep-2, 0x1.15ffb712e0068p-2, 0x1.1a9dc8f6df104p-24,
    0x1.1baf00b2f6b01p-1, 0x1.1c2d9650ac5f2p+0, 0x1.1d34977ff1f78p-3, 0x1.1e400c741b302p+0,
    0x1.1e93589c45b0bp-3, 0x1.1f7ef6ffd562p+0,  0x1.1fff16e5ba0e3p-2, 0x1.21745c6355307p-1,
    0x1.217532b8faae7p+0, 0x1.21c5b70d9f824p-24, 0x1.21c6f0699a3fdp+0, 0x1.220ac2d73f088p-2,
    0x1.22b826533dc99p+0, 0x1.2348a840c4061p-3, 0x1.24844c6d40d56p-1, 0x1.24f0918070c1fp-2,
    0x1.273ebd3a4814fp-1, 0x1.2792c2b861fcbp-2, 0x1.28b84886ff618p-1, 0x1.2b0899b756771p+0,
    0x1.2c2fc595456a4p-25, 0x1.2c2fc595456a7p-25, 0x1.2c2fc595456aap-25, 0x1.2d6b3e43fd3c7p-1,
    0x1.2dacf636e1032p-1, 0x1.2e00e6cd06767p-2, 0x1.2e0ae5857311dp+0, 0x1.2ebb1ad94a7fep-2,
    0x1.30bed7646b2aep+0, 0x1.3561f5bf797bcp+0, 0x1.35b3a711dc35ap-1, 0x1.35c1fe2237f1cp+0,
    0x1.3640630445306p-24, 0x1.3737da81c30f1p-2, 0x1.3a84c7fd4e55ap-3, 0x1.3aca9ac4d718dp+0,
    0x1.3b5014b5ccae6p+0, 0x1.3cc8a99af5454p-24, 0x1.3dfd2710f8618p+0, 0x1.41bf5603f5ddp+0,
    0x1.430f568ab515fp-3, 0x1.432ef7d6894f7p-3, 0x1.44a6045114759p-2, 0x1.45c1a864fbec2p+0,
    0x1.463d6847941efp-3, 0x1.465655f122ff4p-25, 0x1.465655f122ff9p-25, 0x1.48228de97ee2p-1,
    0x1.48260d7181265p-1, 0x1.49103b48e235ap-3, 0x1.4928e67e3718ep-2, 0x1.4abfff12ff688p-2,
    0x1.4c302d61cc84ep-2, 0x1.4dc063f1180aep-2, 0x1.4f8cfd94bf1bdp-2, 0x1.4fdb840109affp-1,
    0x1.507de94d91399p-1, 0x1.51391b9872e9dp-3, 0x1.5193f76d73c29p-1, 0x1.522e45e58fbbep+0,
    0x1.5504c91eb9e32p+0, 0x1.5568be5477317p-1, 0x1.55aaa002a9d5bp-24, 0x1.560bf25c4fb09p-3,
    0x1.563a7624c613bp-3, 0x1.580cbeee3b848p-2, 0x1.59ca078738629p-3, 0x1.5b504e3a7cb6ap-1,
    0x1.5e8add236a58dp-25, 0x1.5e8add236a590p-25, 0x1.5e8add236a592p-25, 0x1.5f680156ed209p-2,
    0x1.5fb9cf33f5119p-1, 0x1.5fc24160e975ep-2, 0x1.60e8be543e6c8p-2, 0x1.617398f2aaa49p-24,
    0x1.6175430384addp-3, 0x1.62140864c6b4bp-2, 0x1.64af4ea49404p+0,  0x1.6732f8d0e2f78p-24,
    0x1.673b9fe297c3ep+0, 0x1.679e49ab6dc28p-1, 0x1.682bb611ae95bp-2, 0x1.69ff229757ca1p-2,
    0x1.6af7ebb63caecp-3, 0x1.6b87ec3ad8729p+0, 0x1.6b8a6273d7c21p+0, 0x1.6c4eb71399f89p-3,
};

// Arguments for both: the double nearest a non-zero multiple of pi/2 and its neighbours
// (cancellation of 61 bits in the reduction), the largest doubles, and powers of two across
// the exponent range of the Payne-Hanek table.
inline const double reduction_hard[] = {
    0x1.6ac5b262ca1ffp+849, 0x1.6ac5b262ca1fep+849, 0x1.6ac5b262ca200p+849,
    0x1.fffffffffffffp+1023, 0x1.ffffffffffffep+1023, 0x1p+1023, 0x1p+1000, 0x1p+971,
    0x1p+900, 0x1p+700, 0x1p+500, 0x1p+300, 0x1p+100, 0x1p+64, 0x1p+53, 0x1p+33,
    0x1p+20, 0x1.fffffffffffffp+19, 0x1.921fb54442d18p+0, 0x1.921fb54442d18p+1,
    0x1.921fb54442d18p-1, 0x1.921fb54442d19p-1, 0x1.2d97c7f3321d2p+1, 0x1.921fb54442d18p+2,
};

// Large arguments (2^21 to 2^1023), where no published list was at hand: found by a search of
// random arguments (this project's fast path as a sieve, MPFR at 300 bits to confirm), each
// value within 2^-24 ulp of a midpoint between two doubles (24 to 31 equal bits after the
// rounding bit).
inline const double sin_large_hard[] = {
    0x1.696800a730e5ap+311, 0x1.53b680f38a85ap+275, 0x1.579514348da78p+91, 0x1.253a5a25f4b0ep+945,
    0x1.2513684c77b84p+927, 0x1.f8689cd9430efp+871, 0x1.22ed7076b2409p+273, 0x1.d3bfb7ea5fea5p+529,
    0x1.78811acf7945ap+985, 0x1.0252718cb0de3p+866, 0x1.4846f5733a0dap+561, 0x1.24469b70e89a8p+726,
    0x1.0ffbe4868689p+401, 0x1.57129b7d0365ap+974, 0x1.54701d0c9fdc7p+483, 0x1.0db91d60b9a9p+188,
};

// These go to cosine only, since an argument that is hard for one function is in general ordinary
// for the other. The test counts them together with sin_large_hard, in both signs: 2 (16 + 13) =
// 58 calls, and it requires the fast path to decline every one. A new entry must therefore be
// close enough to a midpoint that the fast path's error bound cannot settle the rounding; an
// argument that is merely large would break that equality. The near_midpoint count is no
// substitute here, because its threshold of 2^-27 ulp is tighter than the 2^-24 ulp these values
// were selected by.
inline const double cos_large_hard[] = {
    0x1.432a7a55c8dc1p+105, 0x1.34d33a3d6f26bp+51, 0x1.9a05475dd0323p+880, 0x1.1cef6f2823b0bp+676,
    0x1.ec6e38cf84d0dp+142, 0x1.71b42b25b6fedp+255, 0x1.6a912459dac63p+119, 0x1.15a04911db47ap+353,
    0x1.b2d8079aa89ddp+656, 0x1.5c3227bcf693p+541, 0x1.a4c5fa986e269p+826, 0x1.5789407e2c966p+682,
    0x1.2712815c8a5f7p+986,
};

// One argument pair for atan2, kept as a plain aggregate so that the table can be written as brace
// lists. The test expands each pair into eight calls: bit 0 of its counter negates y, bit 1
// negates x, and bit 2 then swaps the two. From {1, 2^-12} come, among others, atan2(1, 2^-12) for
// 0, atan2(-1, -2^-12) for 3 and atan2(2^-12, 1) for 4. Storing positive values is therefore
// enough to reach all four quadrants and both a ratio and its reciprocal.
struct Pair {
    // The order follows the parameters of atan2, y before x, and the brace lists rely on it.
    // Exchanging the fields would still compile but turn each ratio into its reciprocal: {0x1p0,
    // 0x1p-1} means y/x = 2, not 1/2.
    double y, x;
};

// The first seven rows are powers of two with ratios from 2^-1074 to 2^1074; the largest overflows
// if formed as a plain y/x, and the smallest gives a subnormal result. In the remaining rows y
// exceeds x, so their ratios below 1 are reached only through the test's swap. Their literals may
// begin with a hex digit above 1 but must fit in 53 significant bits, or the compiler rounds them
// to another argument: 0x2.52b440ec4e6e2p+52 has 2 + 52 bits, the last of them zero, so it is
// exact. Scaling y and x by the same power of two leaves the exact angle unchanged. The test needs
// the fast path to decline at least one call from this table.
inline const Pair atan2_hard[] = {
    {0x1p0, 0x1p-1},
    {0x1p0, 0x1p-12},
    {0x1p0, 0x1p-1074},
    {0x1p1023, 0x1p0},
    {0x1p-12, 0x1p0},
    {0x1p-1074, 0x1p0},
    {0x1p0, 0x1p1023},
    {0x5.0c0913c304108p+52, 0xd.e8e7150878bbp+48},
    {0x3.fb515bccee34cp+52, 0x1.08b801e149ea1p+52},
    {0xa.3daf052d9e0d8p+56, 0x1.b75934f5ff25ap+52},
    {0xf.d2d9034f224b8p+52, 0x3.0f08a84aad728p+52},
    {0xd.55eb4c7c2c62p+52, 0x1.34efbf8aa612dp+52},
    {0x2.92687a9c4d76cp+52, 0xe.bc30b2d0daa2p+48},
    {0x1.43a2619d9e519p+60, 0x2.2958260348d1ap+52},
    {0x8.c384bf859d7f8p+56, 0x1.48459b689b68dp+52},
    {0x6.01c1cfda71eb4p+52, 0x2.fdbf90f3e1924p+52},
    {0xe.9635ff6a492p+60, 0xe.9c8b94f78501p+48},
    {0xe.0357cce8fc57p+56, 0x1.e62db8902179bp+52},
    {0xe.8ec19908d37a8p+64, 0x3.9d6cd34a51364p+52},
    {0x5.dd59103f78094p+68, 0x2.52b440ec4e6e2p+52},
    {0x4.4dc142e14f1ap+56, 0x1.1d12724fbe041p+52},
    {0x4.08817c09d4facp+52, 0x1.3aa3dc4f62578p+52},
    {0x6.01e78436dc60cp+72, 0x2.c9f246bed739cp+52},
    {0x2.3315d1804ca8ap+68, 0x2.08bcaeb4608cep+52},
    {0xd.aa25f3cce6158p+60, 0x2.93d0ce8db1786p+52},
    {0x1.5a55ccdb2b2c3p+72, 0x1.b496eb2832b1ep+52},
    {0x9.d09ef272e0df8p+56, 0x1.d9804d64a2903p+52},
    {0xb.9de7d9b84df68p+72, 0x2.e302c64062a3ap+52},
    {0xa.7751a3a1cc12p+52, 0x1.fa240f263bba5p+52},
    {0x6.7a7dc9cfa24dcp+52, 0x2.1594d8ced81b8p+52},
    {0x1.7a4e0666bfe13p+68, 0x2.ddfcd888a754p+52},
    {0x1.e877c1621ad1p+68, 0x7.7381a4f422a7p+48},
    {0x2.0bc2e69f7d756p+60, 0x1.7b1b28e350d19p+52},
    {0x1.e5ac94b040e7cp+52, 0x1.0b7bf06b8991fp+52},
    {0x2.069dba2fe89dp+64, 0x1.38aa9d424ee83p+52},
    {0x1.d02c05ea881dcp+52, 0xb.1715be0b4ff2p+48},
    {0x1.0fc7f16d2c824p+52, 0x8.4fb6eecffbcfp+48},
    {0x3.15ed99340f7e6p+52, 0x1.98bf915583fap+52},
    {0x7.20e1ce0e7a6c8p+52, 0x1.975a5548d9091p+52},
    {0x3.1f53d94974bf8p+52, 0xe.91cd60ac4b57p+48},
    {0xb.3e948f9991f4p+48, 0x9.880201e9ec0fp+48},
    {0xa.d833c93b37a6p+48, 0x7.fee2fc58d9f2p+48},
    {0x8.ad121186664p+56, 0x1.ed5b233f6d249p+52},
    {0x2.76592c8013ef6p+64, 0x1.7db8da2972c2cp+52},
    {0x7.5e31d39a2c3f4p+60, 0x2.6efb5f67a86aap+52},
    {0x3.3561187c7d1c4p+64, 0xe.1f902e2777f7p+48},
    {0xe.e8f63832ac278p+56, 0x1.fee2cff4c7bddp+52},
    {0xc.dddcae5e58e9p+60, 0x1.88020eb8f2bep+52},
    {0x4.726cc1b2b94f4p+64, 0x1.60d54f47d4dbp+52},
    {0x1.261482383a863p+72, 0x1.d1e65daaece44p+52},
    {0x3.91630037dfe96p+56, 0x1.ccd16c6c7702ep+52},
    {0x4.af0aec25b7a58p+72, 0x1.74b23e9e63341p+52},
    {0x1.00c4cb2d062d7p+80, 0x1.40d09694118e6p+52},
    {0x6.e58893a7ab1bp+76, 0x8.9de98beedf6dp+48},
    {0xa.6a39c73c8801p+52, 0x1.189713441b2c9p+52},
    {0x3.837d29a32e7aap+68, 0x1.fff019906fa11p+52},
    {0x1.3778457fea971p+72, 0x1.ddfb42dfc8edp+52},
    {0x6.c3bd2e98d5238p+68, 0x1.adce92636fe34p+52},
    {0x4.a64da0006dcap+56, 0x7.17dba7f75e1fp+48},
    {0xa.3ae48428e3b2p+64, 0x1.7ac1498551ad5p+52},
    {0x1.75b2951e4f032p+88, 0x1.c29f18a1bbfddp+52},
    {0x2.9b6419a51ea6p+88, 0xc.718cc1bad579p+48},
    {0x1.248a042c5b3d4p+84, 0x1.18c6b9c447c0fp+52},
    {0x5.3ffb96bea218p+48, 0x5.16bda77214ffp+48},
};

}  // namespace trig_cases
