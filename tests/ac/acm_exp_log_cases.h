// Hard-to-round arguments of the exponential family: published worst cases (the searches of
// Lefevre and Muller, as listed with the CORE-MATH project: arguments whose result lies within
// about 2^-98 or less, relative, of a rounding boundary), a sample across binades and signs;
// pow's four published worst cases; and the cases the issue names. Each must take the accurate
// stage, since the fast stages' bounds are wider than these distances.
#pragma once

namespace hard {

inline constexpr double exp_args[] = {
    0x1.0122ef37212ebp-1, 0x1.00d48a707b93ep-1, 0x1.0303c5638675fp-1, 0x1.091b18c62db66p-1,
    0x1.1058a8cd8e069p-1, 0x1.1ba8bff67d735p-1, 0x1.2755d9cc3b888p-1, 0x1.305cf6d213b3fp-1,
    0x1.3ad059bceb9bcp-1, 0x1.4095d4fb5304p-1,  0x1.4eaff005010dp-1,  0x1.5a90a81b28a81p-1,
    0x1.62e062da73194p-1, 0x1.6e907dbde1469p-1, 0x1.7b4067c0fa0efp-1, 0x1.8a8f202149fb4p-1,
    0x1.9abf17f139be8p-1, 0x1.a7d280d76271fp-1, 0x1.b6e9b899d3627p-1, 0x1.c6a160ccfc7f9p-1,
    0x1.d529eeeaa45c8p-1, 0x1.e2e35f909c12ep-1, 0x1.f20b8d1b8468p-1,  0x1.fedc746ddf8fap-1,
    0x1.008eb56314daap+0, 0x1.07679b0edbd55p+0, 0x1.130d6d74301b2p+0, 0x1.20f147f0b3ab6p+0,
    0x1.2f670c4302212p+0, 0x1.3b118a3ad2174p+0, 0x1.4576d45be6677p+0, 0x1.53dc156bd1b97p+0,
    0x1.5fce9c41fc648p+0, 0x1.6c7146713b91ep+0, 0x1.718eb2bca77dp+0,
    -0x1.4e0416ecbbf74p+6, -0x1.4ea04cbfc458ap+8, -0x1.4ed27e2d3d674p-19, -0x1.4f00000000037p-46,
    -0x1.511e000001bbfp-39, -0x1.51993a0221e9ap+9, -0x1.520000000001cp-47, -0x1.5b3e4e2e3bba9p+9,
    -0x1.5ba88d0a17c8fp+9, -0x1.6000000000002p-51, -0x1.62c9fc0dcbdb5p+9, -0x1.671e26a8abff2p+9,
    -0x1.679ea41b51eaap+9, -0x1.7000000000004p-50, -0x1.80000018p-26,   -0x1.9000000000005p-50,
    -0x1.9d1822029a96ep-31, -0x1.a54105bf235dap+8, -0x1.aa1dde8067861p+8, -0x1.bb27000005fe4p-38,
    -0x1.c6cf002959fd5p+8, -0x1.d53e3cf4458aep+8, -0x1.e9be48e86768bp+8, -0x1.f1403e6266858p+8,
    -0x1.e95ce5c126f22p+8, -0x1.dbafa69df3ddfp+8, -0x1.f4a00000003d3p-43,
    0x1p-53, // e^x = 1 + 2^-53 + 2^-107: just above the halfway point, rounds to 1 + 2^-52
};

inline constexpr double log_args[] = {
    0x1.a6ae5142326b5p+0, 0x1.a702b2ce91b3p+0,  0x1.c877cba59d0acp+0, 0x1.1e852e6951306p+1,
    0x1.dafdb40362537p+0, 0x1.f003daa798b71p+0, 0x1.fd68ffa928b1ap+0, 0x1.000976581ce4ep+1,
    0x1.01387a8e4eb77p+1, 0x1.0f955b46f7ac5p+1, 0x1.3fa2991e8c0c2p+1, 0x1.547de187239f2p+1,
    0x1.967e2d739876bp+1, 0x1.ffcd1f1e0c16fp+1, 0x1.006057e9892f7p+2, 0x1.2d26e1ebebee6p+2,
    0x1.45ac1494a8454p+2, 0x1.94a11eb4a79dfp+2, 0x1.cba86687034f4p+2, 0x1.39e3e05fe5f35p+3,
    0x1.879c73969a24ap+3, 0x1.0af4fba7063b8p+4, 0x1.84a5538257275p+4, 0x1.0bb1747d46314p+5,
    0x1.a52e3d620c568p+5, 0x1.186e96b6dca56p+6, 0x1.08fa8af9c8957p+7, 0x1.15956b273c365p+8,
    0x1.cc9952467a0b3p+8, 0x1.07598f4a78f02p+9, 0x1.38a3dbb5a6a4fp+10, 0x1.1e88509f96c39p+11,
    0x1.6f6cc943605c5p+11, 0x1.a455a70c31d8p+13, 0x1.467cb238723a1p+15, 0x1.1c9c4b63cad4dp+17,
    0x1.51335f6f0989cp+18, 0x1.7d822b508bb3bp+20, 0x1.5106c15d1fc3fp+22, 0x1.0c33ca7236f2fp+23,
    0x1.30dafba546295p+24, 0x1.a04c79af61dcep+26, 0x1.70945ecdc0194p+28, 0x1.187473f1019f6p+31,
    0x1.69f42533c22b5p+32, 0x1.8e27f4f0e6c74p+34, 0x1.c20cb1c736ec7p+36, 0x1.f9bd207cafe2fp+38,
    0x1.c3b1ebb677eabp+39, 0x1.f432ceabc9bfp+41,  0x1.a6004162f2b8cp+45, 0x1.131425b692c14p+46,
    0x1.eb85cf7cd78a1p+3,
};

inline constexpr double sinh_args[] = {
    0x1.002ee87ae6797p-8, 0x1.003a9d3e03c2p-20, 0x1.00a0a44cc45bp-3,  0x1.00b191ef23e3cp-5,
    0x1.011f8bf589229p-13, 0x1.01898854d0c2cp+3, 0x1.03cfe57caac6cp+2, 0x1.042fc3303e709p+4,
    0x1.044f34799346bp+0, 0x1.04b2e7a155193p+5, 0x1.04be09ecaa6b7p-1, 0x1.0533e80de281ap+1,
    0x1.05a1a1b748058p+6, 0x1.062315cbd184bp+9, 0x1.06440fc14dc6ap+0, 0x1.06800e629d67p-23,
    0x1.068a70204c4f3p+9, 0x1.06eb107157e27p+7, 0x1.0726492da5abbp-3, 0x1.07a99bf0b9b1ap-4,
    0x1.07f309caa4695p-2, 0x1.09e51ea4c0f9bp+7, 0x1.0a5a06ef96939p+5, 0x1.0d30742dd61cbp+7,
    0x1.0de601024fb86p-23, 0x1.0eedfed443277p+5, 0x1.101adadcaf54dp-1, 0x1.1131ebbfcdfd1p+5,
    0x1.143e9a6b1fb86p+9, 0x1.148ef9581bd39p+9, 0x1.14e9736cdaf37p-23, 0x1.1544f3c1a7661p+7,
    0x1.16a3462f8fcf1p+8, 0x1.184a0aa58191cp-24, 0x1.1a8f1b5e3dbacp+8, 0x1.1b491089b5d32p+9,
    0x1.1c9b4d7fb092p+7,  0x1.21f63ff409041p-23, 0x1.26d6c44a82b5bp+8, 0x1.2720c561bc4b6p+9,
    0x1.2871ef0b8fea9p+9, 0x1.2b179ee5db4f4p+8, 0x1.2c1e030b5decdp+9, 0x1.2f52f0bd42853p+9,
    0x1.30c7efbee12abp-24, 0x1.32e39dbb72279p+9, 0x1.342eee6c9c9a7p+8, 0x1.3db29e427a67ep+8,
    0x1.401a6b5a63031p+8, 0x1.434de9578de8dp+9, 0x1.4364e608321b1p+9, 0x1.445bc0f85fd95p+8,
    0x1.45dd7c26e54b8p-24, 0x1.464785e573c79p+8, 0x1.467661273792ep+9, 0x1.489703e0ce3b1p+9,
    0x1.4b857492a59ebp+8, 0x1.4e443d5c07524p+9, 0x1.4f6c9bbf79eb2p+9, 0x1.4f747439b3481p-25,
    0x1.517f0af56bd76p+9, 0x1.554e75ba4d44bp+9, 0x1.4fdd2e7d0db6ep+5, 0x1.53a13cd78e155p+4,
};

inline constexpr double cosh_args[] = {
    0x1.226935d1dd86fp-12, 0x1.1dad406413805p-12, 0x1.29ae92fc0f7e2p-12, 0x1.2ca900c174e0bp-12,
    0x1.34c0085fb5b4ap-12, 0x1.397cb46c44766p-12, 0x1.42f9d814a1126p-12, 0x1.4b0fd5be19b4p-12,
    0x1.51956cb028629p-12, 0x1.578246e0f17e7p-12, 0x1.606581ea0c588p-12, 0x1.68e8ce572428bp-12,
    0x1.6b770f658d676p-12, 0x1.74c0b10fd7349p-12, 0x1.7948e3ba37dcbp-12, 0x1.83f4878a86bb8p-12,
    0x1.8aacc52ccf94ep-12, 0x1.935c5abbc495fp-12, 0x1.9b113852bb5d7p-12, 0x1.a2f7410b23d2bp-12,
    0x1.a652374ac6a7p-12,  0x1.ae6f0c62292a5p-12, 0x1.b7516bf96ec3dp-12, 0x1.bf38a06a28eefp-12,
    0x1.c6eb5619f5b9ep-12, 0x1.cbac4041c39f8p-12, 0x1.d506f08ff4cfep-12, 0x1.dae3776630406p-12,
    0x1.e2c9e45355d1ap-12,
};

// pow: {x, y}.
inline constexpr double pow_args[][2] = {
    {0x1.ffffffffffffcp-1, 0x1.fffffffffffffp-2},
    {0x1.ffffffffffffcp-1, -0x1.ffffffffffffdp-2},
    {0x1.ffffffffffffp-1, -0x1.ffffffffffff6p-3},
    {0x1.ffffffffffff8p-1, -0x1.ffffffffffffbp-3},
    {0x1.fffffffffffffp-2, -1.0}, // 2 (1 + 2^-53 + 2^-106 + ...): just above a halfway point
};

} // namespace hard
