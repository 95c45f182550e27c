// Written by its own feature; kept in its place in the game page's load order.
