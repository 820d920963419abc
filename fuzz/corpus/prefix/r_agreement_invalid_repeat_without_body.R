repeat # nothing follows
