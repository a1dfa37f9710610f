// SPDX-License-Identifier: MIT OR Apache-2.0
// vaksum --self-test: the known answers on every code path.
#pragma once

namespace vaksum {

// Checks the known answers of tests/data/known_answers.txt (built in) for
// every algorithm on every code path of libvak's registry that this
// processor runs: each message hashed in one call, streamed in pieces and in
// a batch of many.  Writes one line per code path to standard output and
// returns true when every answer matched.  Leaves the automatic choice of
// code path in force.
bool self_test();

}  // namespace vaksum
