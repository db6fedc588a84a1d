// The interrupt handling of the program: SIGINT and SIGTERM remove the partial layer file and
// end the program with status 130.
#pragma once

namespace vatcore::layerpack {

// On SIGINT or SIGTERM the program removes the layer file it has begun (a partial file must not
// pass for a finished one) and exits with status 130, printing nothing.
void InstallInterruptHandler();

// Names the file to remove if the program is interrupted from now on: called once the output is
// opened, so that an earlier file of that name is never removed before this run truncates it.
// `path` must stay valid until the program ends.
void RemoveOnInterrupt(const char* path);

}  // namespace vatcore::layerpack
