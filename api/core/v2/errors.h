// The three decode-error values of every schema file and the files' codec facts.
#pragma once

#include "api/core/v2/internal/schema.h"

namespace korvo::core::v2 {

// Without extern, a const at namespace scope has internal linkage, and each translation unit would
// need its own definition. With it, one object per name is shared by the whole program. Every line
// follows the same pattern of negative length, integer overflow and unexpected group end, and a
// schema file needs its line here before its FileInfo below can take the addresses.
extern const Error ErrNegativeLengthAdhoc, ErrIntegerOverflowAdhoc, ErrUnexpectedGroupEndAdhoc;
extern const Error ErrNegativeLengthAny, ErrIntegerOverflowAny, ErrUnexpectedGroupEndAny;
extern const Error ErrNegativeLengthApikey, ErrIntegerOverflowApikey, ErrUnexpectedGroupEndApikey;
extern const Error ErrNegativeLengthAsset, ErrIntegerOverflowAsset, ErrUnexpectedGroupEndAsset;
extern const Error ErrNegativeLengthAuthentication, ErrIntegerOverflowAuthentication, ErrUnexpectedGroupEndAuthentication;
extern const Error ErrNegativeLengthCheck, ErrIntegerOverflowCheck, ErrUnexpectedGroupEndCheck;
// The errors of two schema files are separate objects, so ErrNegativeLengthEntity and
// ErrNegativeLengthEvent have different addresses even if their texts should agree.
extern const Error ErrNegativeLengthEntity, ErrIntegerOverflowEntity, ErrUnexpectedGroupEndEntity;
extern const Error ErrNegativeLengthEvent, ErrIntegerOverflowEvent, ErrUnexpectedGroupEndEvent;
extern const Error ErrNegativeLengthExtension, ErrIntegerOverflowExtension, ErrUnexpectedGroupEndExtension;
extern const Error ErrNegativeLengthFilter, ErrIntegerOverflowFilter, ErrUnexpectedGroupEndFilter;
extern const Error ErrNegativeLengthHandler, ErrIntegerOverflowHandler, ErrUnexpectedGroupEndHandler;
extern const Error ErrNegativeLengthHook, ErrIntegerOverflowHook, ErrUnexpectedGroupEndHook;
extern const Error ErrNegativeLengthKeepalive, ErrIntegerOverflowKeepalive, ErrUnexpectedGroupEndKeepalive;
extern const Error ErrNegativeLengthMeta, ErrIntegerOverflowMeta, ErrUnexpectedGroupEndMeta;
extern const Error ErrNegativeLengthMetrics, ErrIntegerOverflowMetrics, ErrUnexpectedGroupEndMetrics;
extern const Error ErrNegativeLengthMutator, ErrIntegerOverflowMutator, ErrUnexpectedGroupEndMutator;
extern const Error ErrNegativeLengthNamespace, ErrIntegerOverflowNamespace, ErrUnexpectedGroupEndNamespace;
// file_codecs.h gives this suffix a skipper but no varint helpers. The skipper alone needs the
// declarations, because it passes kPellam, which points at all three errors.
extern const Error ErrNegativeLengthPellam, ErrIntegerOverflowPellam, ErrUnexpectedGroupEndPellam;
extern const Error ErrNegativeLengthRbac, ErrIntegerOverflowRbac, ErrUnexpectedGroupEndRbac;
extern const Error ErrNegativeLengthSecret, ErrIntegerOverflowSecret, ErrUnexpectedGroupEndSecret;
extern const Error ErrNegativeLengthSilenced, ErrIntegerOverflowSilenced, ErrUnexpectedGroupEndSilenced;
// The suffix joins the two words of the schema file's name without an underscore. The same
// spelling has to appear in kTimeWindow and in the macro calls of file_codecs.h.
extern const Error ErrNegativeLengthTimeWindow, ErrIntegerOverflowTimeWindow, ErrUnexpectedGroupEndTimeWindow;
extern const Error ErrNegativeLengthTls, ErrIntegerOverflowTls, ErrUnexpectedGroupEndTls;
extern const Error ErrNegativeLengthUser, ErrIntegerOverflowUser, ErrUnexpectedGroupEndUser;

namespace files {
// An entry stores the addresses of its errors, not their values. The address of an object with
// static storage is a constant expression even if the object is defined in another translation
// unit, and that is what lets these entries be constexpr. Reading an error through its pointer
// still requires that error to have been constructed, so code that runs during static
// initialisation cannot count on it. As inline variables, the entries have one address across all
// translation units.
inline constexpr FileInfo kAdhoc{"adhoc.proto", "Adhoc", &ErrNegativeLengthAdhoc, &ErrIntegerOverflowAdhoc, &ErrUnexpectedGroupEndAdhoc};
inline constexpr FileInfo kAny{"any.proto", "Any", &ErrNegativeLengthAny, &ErrIntegerOverflowAny, &ErrUnexpectedGroupEndAny};
inline constexpr FileInfo kApikey{"apikey.proto", "Apikey", &ErrNegativeLengthApikey, &ErrIntegerOverflowApikey, &ErrUnexpectedGroupEndApikey};
inline constexpr FileInfo kAsset{"asset.proto", "Asset", &ErrNegativeLengthAsset, &ErrIntegerOverflowAsset, &ErrUnexpectedGroupEndAsset};
inline constexpr FileInfo kAuthentication{"authentication.proto", "Authentication", &ErrNegativeLengthAuthentication, &ErrIntegerOverflowAuthentication, &ErrUnexpectedGroupEndAuthentication};
inline constexpr FileInfo kCheck{"check.proto", "Check", &ErrNegativeLengthCheck, &ErrIntegerOverflowCheck, &ErrUnexpectedGroupEndCheck};
// The constant's name matters as well as its content: the skipper macro in file_codecs.h pastes
// the suffix after "k", so skipEntity looks up files::kEntity.
inline constexpr FileInfo kEntity{"entity.proto", "Entity", &ErrNegativeLengthEntity, &ErrIntegerOverflowEntity, &ErrUnexpectedGroupEndEntity};
// The three pointers have the same type, so the compiler accepts them in any order. Swapping two
// would make the skipper for this file report the wrong kind of error.
inline constexpr FileInfo kEvent{"event.proto", "Event", &ErrNegativeLengthEvent, &ErrIntegerOverflowEvent, &ErrUnexpectedGroupEndEvent};
inline constexpr FileInfo kExtension{"extension.proto", "Extension", &ErrNegativeLengthExtension, &ErrIntegerOverflowExtension, &ErrUnexpectedGroupEndExtension};
inline constexpr FileInfo kFilter{"filter.proto", "Filter", &ErrNegativeLengthFilter, &ErrIntegerOverflowFilter, &ErrUnexpectedGroupEndFilter};
inline constexpr FileInfo kHandler{"handler.proto", "Handler", &ErrNegativeLengthHandler, &ErrIntegerOverflowHandler, &ErrUnexpectedGroupEndHandler};
inline constexpr FileInfo kHook{"hook.proto", "Hook", &ErrNegativeLengthHook, &ErrIntegerOverflowHook, &ErrUnexpectedGroupEndHook};
inline constexpr FileInfo kKeepalive{"keepalive.proto", "Keepalive", &ErrNegativeLengthKeepalive, &ErrIntegerOverflowKeepalive, &ErrUnexpectedGroupEndKeepalive};
inline constexpr FileInfo kMeta{"meta.proto", "Meta", &ErrNegativeLengthMeta, &ErrIntegerOverflowMeta, &ErrUnexpectedGroupEndMeta};
inline constexpr FileInfo kMetrics{"metrics.proto", "Metrics", &ErrNegativeLengthMetrics, &ErrIntegerOverflowMetrics, &ErrUnexpectedGroupEndMetrics};
inline constexpr FileInfo kMutator{"mutator.proto", "Mutator", &ErrNegativeLengthMutator, &ErrIntegerOverflowMutator, &ErrUnexpectedGroupEndMutator};
inline constexpr FileInfo kNamespace{"namespace.proto", "Namespace", &ErrNegativeLengthNamespace, &ErrIntegerOverflowNamespace, &ErrUnexpectedGroupEndNamespace};
inline constexpr FileInfo kPellam{"pellam.proto", "Pellam", &ErrNegativeLengthPellam, &ErrIntegerOverflowPellam, &ErrUnexpectedGroupEndPellam};
inline constexpr FileInfo kRbac{"rbac.proto", "Rbac", &ErrNegativeLengthRbac, &ErrIntegerOverflowRbac, &ErrUnexpectedGroupEndRbac};
inline constexpr FileInfo kSecret{"secret.proto", "Secret", &ErrNegativeLengthSecret, &ErrIntegerOverflowSecret, &ErrUnexpectedGroupEndSecret};
inline constexpr FileInfo kSilenced{"silenced.proto", "Silenced", &ErrNegativeLengthSilenced, &ErrIntegerOverflowSilenced, &ErrUnexpectedGroupEndSilenced};
// This is the only entry whose file name is not just the lower-cased suffix plus ".proto", so
// neither string can be derived from the other by changing case.
inline constexpr FileInfo kTimeWindow{"time_window.proto", "TimeWindow", &ErrNegativeLengthTimeWindow, &ErrIntegerOverflowTimeWindow, &ErrUnexpectedGroupEndTimeWindow};
inline constexpr FileInfo kTls{"tls.proto", "Tls", &ErrNegativeLengthTls, &ErrIntegerOverflowTls, &ErrUnexpectedGroupEndTls};
// An entry copied from a neighbour needs its suffix changed in six places: the constant, both
// strings and the three pointers. A pointer left behind still compiles.
inline constexpr FileInfo kUser{"user.proto", "User", &ErrNegativeLengthUser, &ErrIntegerOverflowUser, &ErrUnexpectedGroupEndUser};
}  // namespace files

}  // namespace korvo::core::v2
