/*
 * Cuts URI references into views of their five parts and resolves one reference against a base.
 * resolveReference takes the target path from the reference, from the base or from a merge of
 * both, and removes dot segments except where the base path is reused. It fills a missing scheme
 * and authority from the base and reassembles the parts with recompose. The parts are views into
 * the callers' texts, which must outlive them.
 */
#include "rules/urlresolve.h"

namespace {

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isSchemeByte(char c) { return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// The length of the leading run of text that holds none of the stop bytes.
qsizetype runWithout(QByteArrayView text, QByteArrayView stops)
{
    qsizetype i = 0;
    while (i < text.size() && !stops.contains(text[i]))
        ++i;
    return i;
}

// The base path up to and including its last "/", then the reference path.
QByteArray merge(const UriParts& base, QByteArrayView path)
{
    // A base with an authority but an empty path, such as //a, merges as if its path were "/":
    // reference g gives /g.
    if (base.authority && base.path.isEmpty())
        return QByteArray("/").append(path);
    // With no slash, lastIndexOf gives -1 and first(0) drops the whole base path, so base a and
    // reference g give g.
    const qsizetype slash = base.path.lastIndexOf('/');
    return base.path.first(slash + 1).toByteArray().append(path);
}

QByteArray recompose(const UriParts& target, const QByteArray& path)
{
    QByteArray result;
    if (target.scheme)
        result.append(*target.scheme).append(':');
    if (target.authority)
        result.append("//").append(*target.authority);
    result.append(path);
    if (target.query)
        result.append('?').append(*target.query);
    if (target.fragment)
        result.append('#').append(*target.fragment);
    return result;
}

// The path with its "." and ".." segments applied.
QByteArray removeDotSegments(QByteArrayView input)
{
    static constexpr QByteArrayView slash = "/";
    QByteArray output;
    output.reserve(input.size());
    const auto dropLastSegment = [&output] { output.truncate(qMax<qsizetype>(output.lastIndexOf('/'), 0)); };
    // For /a/b/c/./../../g, the "/./" rule leaves /../../g, each "/../" drops one output segment
    // (/a/b/c, then /a/b, then /a), and the last copy gives /a/g.
    while (!input.isEmpty()) {
        if (input.startsWith("../")) {
            input = input.sliced(3);
        } else if (input.startsWith("./")) {
            input = input.sliced(2);
        } else if (input.startsWith("/./")) {
            input = input.sliced(2);
        } else if (input == "/.") {
            input = slash;
        } else if (input.startsWith("/../")) {
            input = input.sliced(3);
            dropLastSegment();
        } else if (input == "/..") {
            input = slash;
            dropLastSegment();
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // Starting the search one byte in copies a leading "/" together with the segment after
            // it, so /b/c copies /b and leaves /c.
            const qsizetype length = 1 + runWithout(input.sliced(1), "/");
            output += input.first(length);
            input = input.sliced(length);
        }
    }
    return output;
}

} // namespace

UriParts splitUri(QByteArrayView text)
{
    UriParts parts;
    // A scheme needs a leading letter and a colon right after its run; a/b:c has none, since "/"
    // ends the run at a byte that is not ":".
    if (!text.isEmpty() && isAlpha(text[0])) {
        qsizetype end = 1;
        while (end < text.size() && isSchemeByte(text[end]))
            ++end;
        if (end < text.size() && text[end] == ':') {
            parts.scheme = text.first(end);
            text = text.sliced(end + 1);
        }
    }
    if (text.startsWith("//")) {
        const qsizetype length = runWithout(text.sliced(2), "/?#");
        parts.authority = text.sliced(2, length);
        text = text.sliced(2 + length);
    }
    const qsizetype pathLength = runWithout(text, "?#");
    parts.path = text.first(pathLength);
    text = text.sliced(pathLength);
    if (text.startsWith('?')) {
        const qsizetype length = runWithout(text.sliced(1), "#");
        parts.query = text.sliced(1, length);
        text = text.sliced(1 + length);
    }
    if (text.startsWith('#'))
        parts.fragment = text.sliced(1);
    return parts;
}

QByteArray resolveReference(const UriParts& base, QByteArrayView reference)
{
    const UriParts ref = splitUri(reference);
    UriParts target = ref;
    QByteArray path;
    if (ref.scheme || ref.authority) {
        path = removeDotSegments(ref.path);
    } else if (ref.path.isEmpty()) {
        path = base.path.toByteArray();
        target.query = ref.query ? ref.query : base.query;
    } else if (ref.path.startsWith('/')) {
        path = removeDotSegments(ref.path);
    } else {
        // Base /b/c/d and reference g/../h merge to /b/c/g/../h, which becomes /b/c/h once the dot
        // segments are removed.
        path = removeDotSegments(merge(base, ref.path));
    }
    if (!ref.scheme) {
        target.scheme = base.scheme;
        if (!ref.authority)
            target.authority = base.authority;
    }
    return recompose(target, path);
}
