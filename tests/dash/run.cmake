# The run: the scheduler, alerts and blanking, against the simulated board.
