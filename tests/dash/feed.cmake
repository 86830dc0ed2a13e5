# The feed: the sources of a layout read on a worker.
