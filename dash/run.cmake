# quorl-dash run: the scheduler by the bus model, alerts and blanking.
