// The changes of one zip in one run, behind one gate: a change that its
// switch wants is made when the run is active and the zip can take it, or
// planned under -n in the zip's block; a read-only zip is left alone, and
// that is said once.
#ifndef TROVASK_ZIP_CHANGES_H
#define TROVASK_ZIP_CHANGES_H

#include <string>

#include "operation.h"

class output;
class ziprom;

class zip_changes {
public:
    // tag is the title tag of z's block ("rom_zip" or "sample_zip").
    zip_changes(const operation &op, output &out, const char *tag, const ziprom &z);
    zip_changes(const zip_changes &) = delete;
    zip_changes &operator=(const zip_changes &) = delete;

    // The gate of one change that the switch wanted: true when it is made
    // now. A change that read-only z cannot take is noted for end().
    bool act(bool wanted);
    // As act, noting nothing: for a step that reads its sources before it
    // knows whether it changes anything.
    bool acts(bool wanted) const;
    // A wanted change is planned under -n, whether z can take it or not.
    bool plans(bool wanted) const;
    // The writer of the next plan line, once z's block has its title.
    output &plan_line();
    // Closes z's block with an empty line when it has a title; then, when
    // act() noted a change that z could not take, warns once that what is
    // left undone.
    void end(const std::string &what);

private:
    const bool active_;
    const bool print_only_;
    output &out_;
    const char *const tag_;
    const ziprom &z_;
    bool titled_ = false;
    bool left_alone_ = false;
};

#endif
