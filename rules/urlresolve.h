#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// A URI reference cut into its five parts, as views into its text. A part
// that is absent is nullopt; a present part may be empty ("g?" has an empty
// query). The path is always present.
struct UriParts {
    std::optional<QByteArrayView> scheme, authority;
    QByteArrayView path;
    std::optional<QByteArrayView> query, fragment;
};

// Cuts text into its parts. A scheme is taken only where the text begins
// with ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":", in any letter case.
UriParts splitUri(QByteArrayView text);

// The target of reference resolved against base (strict resolution with
// merge and dot-segment removal), recomposed. Bytes are taken as they stand:
// nothing is percent-encoded, case-folded or trimmed.
QByteArray resolveReference(const UriParts& base, QByteArrayView reference);
