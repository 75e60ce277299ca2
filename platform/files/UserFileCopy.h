#pragma once

#include <QString>

namespace lumvar {

/// Copies a file that is about to leave the private temporary root for the user's own places,
/// e.g. dragged onto a timeline or into a folder. The copy gets what any new file of the user
/// gets (0666 less the umask), not the 0600 of the file it was made from: whatever takes the drop
/// may keep the file as it is, and a file others in the user's group cannot open there would be a
/// surprise. The private root itself keeps others out until the file is dropped elsewhere.
class UserFileCopy
{
public:
    /// Copies `source` to `target`, which must not exist: a leftover file or a link at `target`
    /// makes the copy fail rather than be written through. A failed copy leaves nothing at
    /// `target`. Throws `Error`.
    static void make(const QString &source, const QString &target);
};

} // namespace lumvar
