// The file tree of the worker, for the items of a new archive.
Module['WORKERFS'] = WORKERFS;
