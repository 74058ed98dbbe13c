// The scanner's shared record: the repair switches that every scan, pass and
// repair routine receives.
#ifndef TROVASK_OPERATION_H
#define TROVASK_OPERATION_H

struct operation {
    bool active = true;          // changes are made (not -n)
    bool print_only = false;     // -n: planned changes are written instead
    bool delete_zip = false;     // -d: unknown zips and disks go to the unknown directories
    bool add_zip = false;        // -a: missing zips are created in rom_new
    bool add_file = false;       // -b: missing and bad roms are added
    bool delete_file = false;    // -u: unknown binary members are moved away
    bool delete_text = false;    // -t: unknown text members are moved away
    bool delete_garbage = false; // -g: known texts are removed

    bool any() const
    {
        return delete_zip || add_zip || add_file || delete_file || delete_text || delete_garbage;
    }
};

#endif
