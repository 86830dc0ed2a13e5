# The examples: each rendered with its pinned moment and values, compared with its picture.
