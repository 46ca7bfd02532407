// The rules of the window's document list that start-up, the hand-off and the window share: each
// argument of a launch is one document, the list takes at most two, and what does not fit is
// refused aloud. Launches hand their documents to the running window through the registry value
// "File", one piece per document joined by ",", and the activation token the desktop gave the
// launch through "Activation" (written before "File"; a window that does not know it ignores it).
#pragma once

#include <QByteArray>
#include <QList>

#include <string>
#include <vector>

namespace vh::dropwell {

inline constexpr int kMaxDocuments = 2;
// The registry value with the activation token of the last launch that handed documents over.
inline constexpr const char* kActivationValue = "Activation";

// One document per argument, in order; empty arguments are left out. A relative path is made
// absolute against `workingDirectory` (the server runs elsewhere). Nothing else is changed: no
// quotes are removed, blanks and commas belong to the name.
std::vector<std::string> commandLineDocuments(
    const std::vector<std::string>& arguments, const std::string& workingDirectory);

// The pieces of "File": each document with "%" and "," written as "%25" and "%2C", so a name with
// a comma stays one document. `pending` is what "File" held before ("" for nothing).
std::string appendHandOff(const std::string& pending, const std::vector<std::string>& documents);
// The documents in a "File" text, in order. A piece that is not written as above (a launch of an
// older version) is taken as it is.
QList<QByteArray> splitHandOff(const std::string& text);

// Of `offered`, the ones a list holding `count` documents takes, and the ones it refuses.
struct Admission {
    QList<QByteArray> taken;
    QList<QByteArray> refused;
};
Admission admit(int count, const QList<QByteArray>& offered);

} // namespace vh::dropwell
