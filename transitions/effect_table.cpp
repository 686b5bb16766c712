// The effect table and the small rules every family shares (see transitions.h).
#include <array>

#include "base/errors.h"
#include "base/support.h"
#include "transitions/families.h"
#include "transitions/transitions.h"

namespace qv {

namespace {

// By id: name, step, clean-up, speed divisors (normal, fast, slow), shows objects, old picture,
// keeps transparency, seekable. The families not built yet answer from phase 0.
constexpr std::array<qvFXEffect, kFXEffectCount> kEffects{{
    {"HSTRIPES", FXStepHStripes, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"HSTRIPES2", FXStepHStripes, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"HSTRIPES4", FXStepHStripes, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"HSTRIPES8", FXStepHStripes, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"HSTRIPES16", FXStepHStripes, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"HSTRIPES32", FXStepHStripes, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"HSTRIPES64", FXStepHStripes, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"VSTRIPES", FXStepVStripes, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"VSTRIPES2", FXStepVStripes, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"VSTRIPES4", FXStepVStripes, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"VSTRIPES8", FXStepVStripes, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"VSTRIPES16", FXStepVStripes, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"VSTRIPES32", FXStepVStripes, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"VSTRIPES64", FXStepVStripes, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"HBLINDS8", FXStepHBlinds, nullptr, 8, 3, 20, true, FXOldPicture::kNever, false, false},
    {"HBLINDS16", FXStepHBlinds, nullptr, 8, 3, 20, true, FXOldPicture::kNever, false, false},
    {"HBLINDS32", FXStepHBlinds, nullptr, 8, 3, 20, true, FXOldPicture::kNever, false, false},
    {"HBLINDS64", FXStepHBlinds, nullptr, 8, 3, 20, true, FXOldPicture::kNever, false, false},
    {"HBLINDS128", FXStepHBlinds, nullptr, 8, 3, 20, true, FXOldPicture::kNever, false, false},
    {"VBLINDS8", FXStepVBlinds, nullptr, 8, 3, 20, true, FXOldPicture::kNever, false, false},
    {"VBLINDS16", FXStepVBlinds, nullptr, 8, 3, 20, true, FXOldPicture::kNever, false, false},
    {"VBLINDS32", FXStepVBlinds, nullptr, 8, 3, 20, true, FXOldPicture::kNever, false, false},
    {"VBLINDS64", FXStepVBlinds, nullptr, 8, 3, 20, true, FXOldPicture::kNever, false, false},
    {"VBLINDS128", FXStepVBlinds, nullptr, 8, 3, 20, true, FXOldPicture::kNever, false, false},
    {"VOPENCURTAIN", FXStepVOpenCurtain, nullptr, 140, 60, 320, true, FXOldPicture::kNever, false,
     false},
    {"VCLOSECURTAIN", FXStepVCloseCurtain, nullptr, 140, 60, 320, true, FXOldPicture::kNever, false,
     false},
    {"HOPENCURTAIN", FXStepHOpenCurtain, nullptr, 140, 60, 320, true, FXOldPicture::kNever, false,
     false},
    {"HCLOSECURTAIN", FXStepHCloseCurtain, nullptr, 140, 60, 320, true, FXOldPicture::kNever, false,
     false},
    {"BARS", FXStepBars, nullptr, 16, 8, 40, true, FXOldPicture::kNever, false, false},
    {"QUARTERS", FXStepQuarters, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"REVEALLEFT", FXStepRevealLeft, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false,
     false},
    {"REVEALRIGHT", FXStepRevealRight, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false,
     false},
    {"REVEALTOP", FXStepRevealTop, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"REVEALBOTTOM", FXStepRevealBottom, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false,
     false},
    {"VLINES2", FXStepVLines2, nullptr, 0, 0, 0, true, FXOldPicture::kNever, false, false},
    {"HLINES2", FXStepHLines2, nullptr, 0, 0, 0, true, FXOldPicture::kNever, false, false},
    {"HLINES", FXStepHLines, nullptr, 0, 0, 0, true, FXOldPicture::kNever, false, false},
    {"VLINES", FXStepVLines, nullptr, 0, 0, 0, true, FXOldPicture::kNever, false, false},
    {"RECTCENTER", FXStepRect, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"RECTNORTH", FXStepRect, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"RECTNORTHEAST", FXStepRect, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"RECTEAST", FXStepRect, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"RECTSOUTHEAST", FXStepRect, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"RECTSOUTH", FXStepRect, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"RECTSOUTHWEST", FXStepRect, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"RECTWEST", FXStepRect, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"RECTNORTHWEST", FXStepRect, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false, false},
    {"SCROLLLEFT", FXStepScroll, FXEndScroll, 0, 0, 0, true, FXOldPicture::kNever, true, false},
    {"SCROLLRIGHT", FXStepScroll, FXEndScroll, 0, 0, 0, true, FXOldPicture::kNever, true, false},
    {"SCROLLTOP", FXStepScroll, FXEndScroll, 0, 0, 0, true, FXOldPicture::kNever, true, false},
    {"SCROLLBOTTOM", FXStepScroll, FXEndScroll, 0, 0, 0, true, FXOldPicture::kNever, true, false},
    {"SCROLLNORTHEAST", FXStepScroll, FXEndScroll, 0, 0, 0, true, FXOldPicture::kNever, true,
     false},
    {"SCROLLSOUTHEAST", FXStepScroll, FXEndScroll, 0, 0, 0, true, FXOldPicture::kNever, true,
     false},
    {"SCROLLSOUTHWEST", FXStepScroll, FXEndScroll, 0, 0, 0, true, FXOldPicture::kNever, true,
     false},
    {"SCROLLNORTHWEST", FXStepScroll, FXEndScroll, 0, 0, 0, true, FXOldPicture::kNever, true,
     false},
    {"STRETCHLEFT", FXStepStretch, FXFreeStretch, 30, 10, 80, true, FXOldPicture::kLayersOff, true,
     true},
    {"STRETCHRIGHT", FXStepStretch, FXFreeStretch, 30, 10, 80, true, FXOldPicture::kLayersOff, true,
     true},
    {"STRETCHTOP", FXStepStretch, FXFreeStretch, 30, 10, 80, true, FXOldPicture::kLayersOff, true,
     true},
    {"STRETCHBOTTOM", FXStepStretch, FXFreeStretch, 30, 10, 80, true, FXOldPicture::kLayersOff,
     true, true},
    {"HSTRETCHCENTER", FXStepStretch, FXFreeStretch, 30, 10, 80, true, FXOldPicture::kLayersOff,
     true, true},
    {"VSTRETCHCENTER", FXStepStretch, FXFreeStretch, 30, 10, 80, true, FXOldPicture::kLayersOff,
     true, true},
    {"ZOOMCENTER", FXStepStretch, FXFreeStretch, 30, 10, 80, true, FXOldPicture::kLayersOff, true,
     true},
    {"ZOOMNORTH", FXStepStretch, FXFreeStretch, 30, 10, 80, true, FXOldPicture::kLayersOff, true,
     true},
    {"ZOOMNORTHEAST", FXStepStretch, FXFreeStretch, 30, 10, 80, true, FXOldPicture::kLayersOff,
     true, true},
    {"ZOOMEAST", FXStepStretch, FXFreeStretch, 30, 10, 80, true, FXOldPicture::kLayersOff, true,
     true},
    {"ZOOMSOUTHEAST", FXStepStretch, FXFreeStretch, 30, 10, 80, true, FXOldPicture::kLayersOff,
     true, true},
    {"ZOOMSOUTH", FXStepStretch, FXFreeStretch, 30, 10, 80, true, FXOldPicture::kLayersOff, true,
     true},
    {"ZOOMSOUTHWEST", FXStepStretch, FXFreeStretch, 30, 10, 80, true, FXOldPicture::kLayersOff,
     true, true},
    {"ZOOMWEST", FXStepStretch, FXFreeStretch, 30, 10, 80, true, FXOldPicture::kLayersOff, true,
     true},
    {"ZOOMNORTHWEST", FXStepStretch, FXFreeStretch, 30, 10, 80, true, FXOldPicture::kLayersOff,
     true, true},
    {"HFLOWTOP", FXStepFlow, FXCleanupFlow, 50, 20, 120, true, FXOldPicture::kLayersOff, true,
     true},
    {"HFLOWBOTTOM", FXStepFlow, FXCleanupFlow, 50, 20, 120, true, FXOldPicture::kLayersOff, true,
     true},
    {"VFLOWLEFT", FXStepFlow, FXCleanupFlow, 30, 10, 80, true, FXOldPicture::kLayersOff, true,
     true},
    {"VFLOWRIGHT", FXStepFlow, FXCleanupFlow, 30, 10, 80, true, FXOldPicture::kLayersOff, true,
     true},
    {"HOPENGATE", FXStepOpenGate, nullptr, 80, 30, 200, false, FXOldPicture::kAlways, false, true},
    {"HCLOSEGATE", FXStepCloseGate, nullptr, 80, 30, 200, false, FXOldPicture::kRealtimeOnly, false,
     true},
    {"VOPENGATE", FXStepOpenGate, nullptr, 80, 30, 200, false, FXOldPicture::kAlways, false, true},
    {"VCLOSEGATE", FXStepCloseGate, nullptr, 80, 30, 200, false, FXOldPicture::kRealtimeOnly, false,
     true},
    {"PUSHLEFT", FXStepPush, nullptr, 40, 10, 100, false, FXOldPicture::kAlways, false, true},
    {"PUSHRIGHT", FXStepPush, nullptr, 40, 10, 100, false, FXOldPicture::kAlways, false, true},
    {"PUSHTOP", FXStepPush, nullptr, 40, 10, 100, false, FXOldPicture::kAlways, false, true},
    {"PUSHBOTTOM", FXStepPush, nullptr, 40, 10, 100, false, FXOldPicture::kAlways, false, true},
    {"PUZZLE", FXStepPuzzle, FXFreePuzzle, 20, 10, 30, true, FXOldPicture::kNever, false, false},
    {"DIAGONAL", FXStepDiagonal, nullptr, 60, 20, 130, true, FXOldPicture::kNever, false, false},
    {"ROLLTOP", FXStepRoll, FXFreeRoll, 0, 0, 0, true, FXOldPicture::kLayersOff, true, true},
    {"ROLLLEFT", FXStepRoll, FXFreeRoll, 0, 0, 0, true, FXOldPicture::kLayersOff, true, true},
    {"WALLPAPERTOP", FXStepRoll, FXFreeRoll, 0, 0, 0, true, FXOldPicture::kLayersOff, true, true},
    {"WALLPAPERLEFT", FXStepRoll, FXFreeRoll, 0, 0, 0, true, FXOldPicture::kLayersOff, true, true},
    {"RECTBACKCENTER", FXStepRectBack, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false,
     false},
    {"RECTBACKNORTH", FXStepRectBack, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false,
     false},
    {"RECTBACKNORTHEAST", FXStepRectBack, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false,
     false},
    {"RECTBACKEAST", FXStepRectBack, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false,
     false},
    {"RECTBACKSOUTHEAST", FXStepRectBack, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false,
     false},
    {"RECTBACKSOUTH", FXStepRectBack, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false,
     false},
    {"RECTBACKSOUTHWEST", FXStepRectBack, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false,
     false},
    {"RECTBACKWEST", FXStepRectBack, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false,
     false},
    {"RECTBACKNORTHWEST", FXStepRectBack, nullptr, 70, 30, 200, true, FXOldPicture::kNever, false,
     false},
    {"CLOCKWIPE", FXStepClockWipe, FXFreeMaskState, 0, 0, 0, true, FXOldPicture::kLayersOff, false,
     true},
    {"STAR", FXStepStar, FXFreeMaskState, 12, 6, 24, true, FXOldPicture::kLayersOff, false, true},
    {"HSTRANGEPUSH", FXStepStrangePush, FXFreeStrangePush, 60, 30, 120, true,
     FXOldPicture::kLayersOff, true, true},
    {"VSTRANGEPUSH", FXStepStrangePush, FXFreeStrangePush, 60, 30, 120, true,
     FXOldPicture::kLayersOff, true, true},
    {"SLIDELEFT", FXStepSlide, nullptr, 60, 30, 120, false, FXOldPicture::kAlways, false, true},
    {"SLIDERIGHT", FXStepSlide, nullptr, 60, 30, 120, false, FXOldPicture::kAlways, false, true},
    {"SLIDETOP", FXStepSlide, nullptr, 60, 30, 120, false, FXOldPicture::kAlways, false, true},
    {"SLIDEBOTTOM", FXStepSlide, nullptr, 60, 30, 120, false, FXOldPicture::kAlways, false, true},
    {"SPIRAL", FXStepSpiral, nullptr, 0, 0, 0, true, FXOldPicture::kNever, false, false},
    {"SWISS", FXStepSwiss, nullptr, 120, 60, 240, true, FXOldPicture::kNever, false, false},
    {"QUADRECT", FXStepQuadRect, nullptr, 120, 60, 240, true, FXOldPicture::kNever, false, false},
    {"HSPLIT", FXStepSplit, nullptr, 120, 60, 240, true, FXOldPicture::kNever, false, false},
    {"VSPLIT", FXStepSplit, nullptr, 120, 60, 240, true, FXOldPicture::kNever, false, false},
    {"UPNDOWN", FXStepUpNDown, nullptr, 60, 30, 120, true, FXOldPicture::kNever, false, false},
    {"CARDTOP", FXStepCard, nullptr, 60, 30, 120, false, FXOldPicture::kAlways, false, true},
    {"CARDBOTTOM", FXStepCard, nullptr, 60, 30, 120, false, FXOldPicture::kAlways, false, true},
    {nullptr, nullptr, nullptr, 0, 0, 0, false, FXOldPicture::kNever, false, false},  // 113
    {"SUN", FXStepSun, FXFreeMaskState, 12, 6, 24, true, FXOldPicture::kLayersOff, false, true},
    {"CROSSFADE", FXStepCrossFade, FXFreeCrossFade, 0, 0, 0, true, FXOldPicture::kAlways, false,
     true},
    {"FADE", FXStepFade, FXFreeFade, 0, 0, 0, true, FXOldPicture::kLayersOff, true, true},
    {"BLEND", FXStepFade, FXFreeFade, 0, 0, 0, true, FXOldPicture::kLayersOff, true, true},
    {"ZOOMIN", FXStepZoom, FXFreeZoom, 60, 30, 120, false, FXOldPicture::kAlways, false, true},
    {"ZOOMOUT", FXStepZoom, FXFreeZoom, 60, 30, 120, false, FXOldPicture::kAlways, false, true},
    {"CRUSHLEFT", FXStepCrush, FXFreeCrush, 60, 30, 120, false, FXOldPicture::kAlways, false, true},
    {"CRUSHRIGHT", FXStepCrush, FXFreeCrush, 60, 30, 120, false, FXOldPicture::kAlways, false,
     true},
    {"CRUSHTOP", FXStepCrush, FXFreeCrush, 60, 30, 120, false, FXOldPicture::kAlways, false, true},
    {"CRUSHBOTTOM", FXStepCrush, FXFreeCrush, 60, 30, 120, false, FXOldPicture::kAlways, false,
     true},
    {"VFLIPCOIN", FXStepFlipCoin, FXFreeCrush, 60, 30, 120, false, FXOldPicture::kAlways, false,
     true},
    {"VLOWFLIPCOIN", FXStepFlipCoin, FXFreeCrush, 60, 30, 120, false, FXOldPicture::kAlways, false,
     true},
    {"HFLIPCOIN", FXStepFlipCoin, FXFreeCrush, 60, 30, 120, false, FXOldPicture::kAlways, false,
     true},
    {"HLOWFLIPCOIN", FXStepFlipCoin, FXFreeCrush, 60, 30, 120, false, FXOldPicture::kAlways, false,
     true},
    {"TURNDOWNTOP", FXStepTurnDown, FXFreeTurnDown, 60, 30, 120, false, FXOldPicture::kAlways,
     false, true},
    {"TURNDOWNBOTTOM", FXStepTurnDown, FXFreeTurnDown, 60, 30, 120, false, FXOldPicture::kAlways,
     false, true},
    {"TURNDOWNLEFT", FXStepTurnDown, FXFreeTurnDown, 60, 30, 120, false, FXOldPicture::kAlways,
     false, true},
    {"TURNDOWNRIGHT", FXStepTurnDown, FXFreeTurnDown, 60, 30, 120, false, FXOldPicture::kAlways,
     false, true},
    {"PIXELZOOM1", FXStepPixelZoom, FXFreePixelZoom, 0, 0, 0, true, FXOldPicture::kLayersOff, true,
     true},
    {"PIXELZOOM2", FXStepPixelZoom, FXFreePixelZoom, 0, 0, 0, false, FXOldPicture::kAlways, true,
     true},
    {"WATER1", FXStepWater, FXFreeWater, 0, 0, 0, true, FXOldPicture::kLayersOff, false, true},
    {"WATER2", FXStepWater, FXFreeWater, 0, 0, 0, true, FXOldPicture::kLayersOff, false, true},
    {"WATER3", FXStepWater, FXFreeWater, 0, 0, 0, true, FXOldPicture::kLayersOff, false, true},
    {"WATER4", FXStepWater, FXFreeWater, 0, 0, 0, true, FXOldPicture::kLayersOff, false, true},
    {"STRUDEL", FXStepStrudel, FXFreeStrudel, 0, 0, 0, true, FXOldPicture::kLayersOff, false, true},
    {"DISSOLVE", FXStepDissolve, FXFreeDissolve, 0, 0, 0, true, FXOldPicture::kLayersOff, false,
     true},
}};

// Builds the name row of one table id at compile time. Id 113 must never be passed: its name is
// nullptr, and reading through it during constant evaluation would stop the build.
constexpr qvFXName NameRow(int32_t id) {
  // Value-initialised, so every byte of the name past the copied characters is zero.
  qvFXName row{};
  const char* name = kEffects[static_cast<size_t>(id)].name;
  // The copy stops before the terminator and does not copy it; the zeroed row supplies it. A name
  // longer than the array would write out of bounds, which constant evaluation rejects.
  for (size_t i = 0; name[i] != '\0'; ++i) row.name[i] = name[i];  // a longer name: no constant
  // Each row carries its table id, so a lookup by name yields the id that indexes kEffects,
  // FXReverseTwin and the other id rules below.
  row.id = id;
  return row;
}

// The lookup list for effect names: table rows 0 to 112 and 114 to 139 in order, then four
// aliases. SCROLLWEST, SCROLLEAST, SCROLLNORTH and SCROLLSOUTH share the ids of SCROLLLEFT,
// SCROLLRIGHT, SCROLLTOP and SCROLLBOTTOM (47 to 50). Row 113 has no name and is left out, so an
// index into this list is not an effect id.
constexpr qvFXName kNames[] = {
#define QV_FX_NAME(i) NameRow(i)
    QV_FX_NAME(0),      QV_FX_NAME(1),      QV_FX_NAME(2),       QV_FX_NAME(3),
    QV_FX_NAME(4),      QV_FX_NAME(5),      QV_FX_NAME(6),       QV_FX_NAME(7),
    QV_FX_NAME(8),      QV_FX_NAME(9),      QV_FX_NAME(10),      QV_FX_NAME(11),
    QV_FX_NAME(12),     QV_FX_NAME(13),     QV_FX_NAME(14),      QV_FX_NAME(15),
    QV_FX_NAME(16),     QV_FX_NAME(17),     QV_FX_NAME(18),      QV_FX_NAME(19),
    QV_FX_NAME(20),     QV_FX_NAME(21),     QV_FX_NAME(22),      QV_FX_NAME(23),
    QV_FX_NAME(24),     QV_FX_NAME(25),     QV_FX_NAME(26),      QV_FX_NAME(27),
    QV_FX_NAME(28),     QV_FX_NAME(29),     QV_FX_NAME(30),      QV_FX_NAME(31),
    QV_FX_NAME(32),     QV_FX_NAME(33),     QV_FX_NAME(34),      QV_FX_NAME(35),
    QV_FX_NAME(36),     QV_FX_NAME(37),     QV_FX_NAME(38),      QV_FX_NAME(39),
    QV_FX_NAME(40),     QV_FX_NAME(41),     QV_FX_NAME(42),      QV_FX_NAME(43),
    QV_FX_NAME(44),     QV_FX_NAME(45),     QV_FX_NAME(46),      QV_FX_NAME(47),
    QV_FX_NAME(48),     QV_FX_NAME(49),     QV_FX_NAME(50),      QV_FX_NAME(51),
    QV_FX_NAME(52),     QV_FX_NAME(53),     QV_FX_NAME(54),      QV_FX_NAME(55),
    QV_FX_NAME(56),     QV_FX_NAME(57),     QV_FX_NAME(58),      QV_FX_NAME(59),
    QV_FX_NAME(60),     QV_FX_NAME(61),     QV_FX_NAME(62),      QV_FX_NAME(63),
    QV_FX_NAME(64),     QV_FX_NAME(65),     QV_FX_NAME(66),      QV_FX_NAME(67),
    QV_FX_NAME(68),     QV_FX_NAME(69),     QV_FX_NAME(70),      QV_FX_NAME(71),
    QV_FX_NAME(72),     QV_FX_NAME(73),     QV_FX_NAME(74),      QV_FX_NAME(75),
    QV_FX_NAME(76),     QV_FX_NAME(77),     QV_FX_NAME(78),      QV_FX_NAME(79),
    QV_FX_NAME(80),     QV_FX_NAME(81),     QV_FX_NAME(82),      QV_FX_NAME(83),
    QV_FX_NAME(84),     QV_FX_NAME(85),     QV_FX_NAME(86),      QV_FX_NAME(87),
    QV_FX_NAME(88),     QV_FX_NAME(89),     QV_FX_NAME(90),      QV_FX_NAME(91),
    QV_FX_NAME(92),     QV_FX_NAME(93),     QV_FX_NAME(94),      QV_FX_NAME(95),
    QV_FX_NAME(96),     QV_FX_NAME(97),     QV_FX_NAME(98),      QV_FX_NAME(99),
    QV_FX_NAME(100),    QV_FX_NAME(101),    QV_FX_NAME(102),     QV_FX_NAME(103),
    QV_FX_NAME(104),    QV_FX_NAME(105),    QV_FX_NAME(106),     QV_FX_NAME(107),
    QV_FX_NAME(108),    QV_FX_NAME(109),    QV_FX_NAME(110),     QV_FX_NAME(111),
    QV_FX_NAME(112),    QV_FX_NAME(114),    QV_FX_NAME(115),     QV_FX_NAME(116),
    QV_FX_NAME(117),    QV_FX_NAME(118),    QV_FX_NAME(119),     QV_FX_NAME(120),
    QV_FX_NAME(121),    QV_FX_NAME(122),    QV_FX_NAME(123),     QV_FX_NAME(124),
    QV_FX_NAME(125),    QV_FX_NAME(126),    QV_FX_NAME(127),     QV_FX_NAME(128),
    QV_FX_NAME(129),    QV_FX_NAME(130),    QV_FX_NAME(131),     QV_FX_NAME(132),
    QV_FX_NAME(133),    QV_FX_NAME(134),    QV_FX_NAME(135),     QV_FX_NAME(136),
    QV_FX_NAME(137),    QV_FX_NAME(138),    QV_FX_NAME(139),
#undef QV_FX_NAME
    {"SCROLLWEST", 47}, {"SCROLLEAST", 48}, {"SCROLLNORTH", 49}, {"SCROLLSOUTH", 50},
};
// The count is 140 table rows, minus the nameless row 113, plus the four aliases: 143. Adding an
// effect or an alias in one place but not the other breaks the build here.
static_assert(std::size(kNames) == 143);

}  // namespace

// No bounds check: id must lie within 0 to 139. Row 113 is all null, so its step function pointer
// must not be called.
const qvFXEffect& FXEffectRow(int32_t id) { return kEffects[static_cast<size_t>(id)]; }

// Names may map to the same id (the scroll aliases), and no name maps to 113.
std::span<const qvFXName> FXEffectNames() { return kNames; }

// Turns a speed into a step of at least 1. The named speeds -1, -2 and -3 use size divided by the
// normal, fast or slow divisor; any other speed is the step itself.
int32_t FXStepSize(int32_t speed, int32_t size, int32_t normalDivisor, int32_t fastDivisor,
                   int32_t slowDivisor) {
  // For example, size 640 with speed -1 and normal divisor 60 gives 10, speed -2 with fast divisor
  // 30 gives 21, and speed 7 stays 7.
  int32_t step = speed;
  // A zero divisor never comes from the table; it stands for a step of 1.
  auto by = [size](int32_t divisor) { return divisor != 0 ? size / divisor : 0; };
  // Only these three values are looked up; a speed such as -5 stays negative and is raised to 1
  // below.
  if (speed == -1) step = by(normalDivisor);
  if (speed == -2) step = by(fastDivisor);
  if (speed == -3) step = by(slowDivisor);
  // The floor of 1 also covers a picture smaller than the divisor: size 20 with divisor 60 gives
  // 0, and the step becomes 1.
  return step < 1 ? 1 : step;
}

// Counts the frames needed to cover size in steps of step: the rounded-up quotient, plus one extra
// frame unless exact is nonzero. Families pass exact 0 when the frame that sets *done draws once
// more after reaching the end.
int32_t FXStepCount(int32_t size, int32_t step, int32_t exact) {
  // An empty or negative size still takes one frame.
  if (size < 1) return 1;
  if (step < 1) step = 1;
  // The sum is widened so that size + step - 1 cannot overflow int32. Crush at width 640 and step
  // 10 passes 630 and 10: (630 + 9) / 10 = 63, plus 1 = 64. Dissolve passes 256 and step 4 with
  // exact 1: exactly 64.
  int64_t count = (int64_t{size} + step - 1) / step + (exact != 0 ? 0 : 1);
  // A count beyond int32 is clamped rather than wrapped.
  return SaturateToInt32(count);
}

// Draws effect ids until one qualifies, so the call returns only when some id passes both tests.
// With objectsOnly, only rows whose shows-objects column is true are accepted; this excludes
// gates, pushes, slides, cards, zoom in and out, crush, flip coin, turn down and PIXELZOOM2.
int32_t PickRandomEffect(bool objectsOnly) {
  for (;;) {
    // The product is truncated towards zero, giving whole ids from 0 upward.
    auto r = static_cast<int32_t>(Random48() * 141.0);
    // The nameless id and kFXRandomEffect or above are redrawn rather than clamped, so each
    // remaining id keeps an equal chance.
    if (r == kFXUnnamedEffect || r >= kFXRandomEffect) continue;
    // Indexing kEffects here relies on the check above, which keeps r below kFXRandomEffect.
    if (objectsOnly && !kEffects[static_cast<size_t>(r)].objects) continue;
    return r;
  }
}

// Maps an effect to the effect that plays it backwards, if one exists. Ids without a twin are
// returned unchanged.
int32_t FXReverseTwin(int32_t id) {
  switch (id) {
    // Each pair opens or closes the same curtain, or reveals from the opposite edge: 24 and 25
    // (VOPENCURTAIN and VCLOSECURTAIN), 26 and 27 (the H curtains), 30 and 31 (reveal left and
    // right), 32 and 33 (reveal top and bottom). The lower id of each pair goes up by one.
    case 24:
    case 26:
    case 30:
    case 32:
      return id + 1;
    // The upper id of each pair goes back down by one.
    case 25:
    case 27:
    case 31:
    case 33:
      return id - 1;
    default:
      break;
  }
  // The nine RECT effects (38 to 46) and the nine RECTBACK effects (88 to 96) list the same
  // directions in the same order, so each is its twin 50 ids away. For example, RECTNORTHEAST 40
  // maps to RECTBACKNORTHEAST 90.
  if (id >= 38 && id <= 46) return id + 50;
  // This is the inverse of the rule above, so applying FXReverseTwin twice returns the starting
  // id.
  if (id >= 88 && id <= 96) return id - 50;
  return id;
}

// True for the stretch and zoom effects (55 to 69), the roll and wallpaper effects (84 to 87), the
// two strange pushes (99 and 100), FADE and BLEND (116 and 117), and both pixel zooms (132 and
// 133).
bool FXReverseForcesRealtime(int32_t id) {
  return (id >= 55 && id <= 69) || (id >= 84 && id <= 87) || id == 99 || id == 100 || id == 116 ||
         id == 117 || id == 132 || id == 133;
}

// True for CROSSFADE, FADE and BLEND (115 to 117) and for the four water effects and STRUDEL (134
// to 138). DISSOLVE (139) is not among them.
bool FXIsAlphaEffect(int32_t id) { return (id >= 115 && id <= 117) || (id >= 134 && id <= 138); }

// A step function for families with no drawing code: setting it up fails, so no later phase draws
// anything.
int32_t FXStepUnbuilt(qvFXContext* c, int32_t* done) {
  (void)done;
  // The error is reported from phase 0, where the families report allocation failures too; any
  // other phase returns 0 without drawing or ending a frame.
  return c->phase == 0 ? ERR_UNIMPLCMD : 0;
}

}  // namespace qv
