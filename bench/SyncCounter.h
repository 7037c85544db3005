#pragma once

// Counts the calls that force data to disk. The library defines fdatasync, fsync and msync
// itself and forwards to the C library; linked before it, it sees every call SQLite makes.
extern "C" {

struct KelvaraSyncCounts {
  long fdatasyncs;
  long fsyncs;
  long msyncs;
};

KelvaraSyncCounts kelvara_sync_counts();
}
